// Stand-in for the store-login browser until its implementation is in the tree
// (src/CMakeLists.txt adds this file only while src/sessions/store_browser_window.cpp
// is missing): a blank page with no cookies, so the store windows build and run.
#include "sessions/store_browser_window.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qorvalin::sessions {

class StoreBrowser::Impl : public QObject {
 public:
  using QObject::QObject;
  QUrl url;
};

StoreBrowser::StoreBrowser(const std::filesystem::path&, const QString&, QWidget* parent)
    : QWidget(parent), impl_(new Impl(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("店铺登录页"), this));
}

StoreBrowser::~StoreBrowser() = default;

void StoreBrowser::Load(const QUrl& address) {
  impl_->url = address;
  emit loadFinished(false);
}

QUrl StoreBrowser::CurrentUrl() const { return impl_->url; }

std::string StoreBrowser::CookieText() const { return {}; }

bool StoreBrowser::Available() { return false; }

}  // namespace qorvalin::sessions
