#include "gui/browser/store_browser.h"

#include <QLabel>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "web/certificate_check.h"
#include "web/endpoints.h"

#ifdef QV_HAVE_WEBENGINE
#include <QNetworkCookie>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

namespace qorvalin::gui {

#ifdef QV_HAVE_WEBENGINE
namespace {

// A cookie applies to a page when its domain is the page's host (host-only or
// not) or a parent domain of it ("Domain=.shop.com" also serves a.shop.com), and
// its path is a prefix of the page's path on a segment boundary.
bool CookieServesPage(const QNetworkCookie& cookie, const QUrl& page) {
  const QString host = page.host().toLower();
  QString domain = cookie.domain().toLower();
  if (domain.isEmpty()) return false;
  if (domain.startsWith(QLatin1Char('.'))) domain.remove(0, 1);
  if (host != domain && !host.endsWith(QLatin1Char('.') + domain)) return false;

  const QString cookie_path = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
  const QString page_path = page.path().isEmpty() ? QStringLiteral("/") : page.path();
  if (!page_path.startsWith(cookie_path)) return false;
  return page_path.size() == cookie_path.size() || cookie_path.endsWith(QLatin1Char('/')) ||
         page_path.at(cookie_path.size()) == QLatin1Char('/');
}

bool SameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
  return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

// The page refuses certificate errors except for a chain that verifies against
// the CA file the program is configured to trust (the one libcurl trusts too).
class StorePage : public QWebEnginePage {
 public:
  StorePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
      QWebEngineCertificateError decision = error;
      std::vector<std::string> chain;
      for (const QSslCertificate& cert : error.certificateChain()) {
        const QByteArray der = cert.toDer();
        chain.emplace_back(der.constData(), static_cast<std::size_t>(der.size()));
      }
      const std::string& ca_file = web::GetEndpoints().ca_file;
      const std::string host = error.url().host().toStdString();
      if (!ca_file.empty() && web::ChainTrustedByCaFile(chain, ca_file, host)) {
        decision.acceptCertificate();
      } else {
        decision.rejectCertificate();
      }
    });
  }
};

}  // namespace

class StoreBrowser::Impl : public QObject {
 public:
  Impl(const std::filesystem::path& cache_folder, const QString& profile_name, StoreBrowser* owner)
      : QObject(owner) {
    const QString storage = QString::fromStdString((cache_folder / profile_name.toStdString()).string());
    profile_ = new QWebEngineProfile(profile_name, this);
    profile_->setPersistentStoragePath(storage);
    profile_->setCachePath(storage + QStringLiteral("/cache"));
    // Session cookies too: a seller who logged in once stays logged in after a restart.
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);

    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this, owner](const QNetworkCookie& cookie) {
      Forget(cookie);
      cookies_.push_back(cookie);
      emit owner->cookiesChanged();
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this, owner](const QNetworkCookie& cookie) {
      Forget(cookie);
      emit owner->cookiesChanged();
    });
    store->loadAllCookies();

    view_ = new QWebEngineView(owner);
    view_->setPage(new StorePage(profile_, view_));
    view_->setObjectName(QStringLiteral("浏览器"));
    connect(view_, &QWebEngineView::loadFinished, owner, &StoreBrowser::loadFinished);
  }

  ~Impl() override {
    // The page must go before its profile, or the engine keeps the profile alive
    // and complains at exit.
    delete view_;
    view_ = nullptr;
  }

  void Forget(const QNetworkCookie& cookie) {
    std::erase_if(cookies_, [&](const QNetworkCookie& held) { return SameCookie(held, cookie); });
  }

  std::string CookieText(const QUrl& page) const {
    if (page.isEmpty() || page.host().isEmpty()) return {};
    std::string text;
    for (const QNetworkCookie& cookie : cookies_) {
      if (!CookieServesPage(cookie, page)) continue;
      if (!text.empty()) text += "; ";
      text += cookie.name().toStdString();
      text += '=';
      text += cookie.value().toStdString();
    }
    return text;
  }

  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  std::vector<QNetworkCookie> cookies_;  // in the order the store reported them
};

StoreBrowser::StoreBrowser(const std::filesystem::path& browser_cache_folder, const QString& profile_name,
                           QWidget* parent)
    : QWidget(parent), cache_folder_(browser_cache_folder), profile_name_(profile_name) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setAccessibleName(QStringLiteral("店铺登录网页"));
}

StoreBrowser::~StoreBrowser() = default;

StoreBrowser::Impl& StoreBrowser::Engine() const {
  if (impl_ == nullptr) {
    auto* self = const_cast<StoreBrowser*>(this);
    impl_ = new Impl(cache_folder_, profile_name_, self);
    layout()->addWidget(impl_->view_);
  }
  return *impl_;
}

void StoreBrowser::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (impl_ != nullptr || start_scheduled_) return;
  // Painted once: the window is on screen with its controls; the engine starts
  // on the next turn of the event loop.
  start_scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    Engine();
    if (pending_.isValid()) Load(std::exchange(pending_, QUrl()));
  });
}

void StoreBrowser::Load(const QUrl& address) {
  pending_ = QUrl();
  Engine().view_->load(address);
}

void StoreBrowser::LoadWhenShown(const QUrl& address) {
  if (impl_ != nullptr) {
    Load(address);
    return;
  }
  pending_ = address;
}

QUrl StoreBrowser::CurrentUrl() const { return impl_ != nullptr ? impl_->view_->url() : QUrl(); }

// Before the engine runs no page is loaded, and a page's cookie text is empty then.
std::string StoreBrowser::CookieText() const {
  return impl_ != nullptr ? impl_->CookieText(impl_->view_->url()) : std::string();
}

std::string StoreBrowser::CookieTextFor(const QUrl& page) const {
  return impl_ != nullptr ? impl_->CookieText(page) : std::string();
}

bool StoreBrowser::Available() { return true; }

#else  // a build without the embedded browser: the tab says so, runs get no cookie

class StoreBrowser::Impl : public QObject {
 public:
  using QObject::QObject;
  QUrl url;
};

StoreBrowser::StoreBrowser(const std::filesystem::path&, const QString&, QWidget* parent)
    : QWidget(parent), impl_(new Impl(this)) {
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("此版本没有内置浏览器,无法登录店铺"), this);
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
}

StoreBrowser::~StoreBrowser() = default;

void StoreBrowser::Load(const QUrl& address) { impl_->url = address; }

void StoreBrowser::LoadWhenShown(const QUrl& address) { impl_->url = address; }

void StoreBrowser::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }

StoreBrowser::Impl& StoreBrowser::Engine() const { return *impl_; }

QUrl StoreBrowser::CurrentUrl() const { return impl_->url; }

std::string StoreBrowser::CookieText() const { return {}; }

std::string StoreBrowser::CookieTextFor(const QUrl&) const { return {}; }

bool StoreBrowser::Available() { return false; }

#endif

}  // namespace qorvalin::gui
