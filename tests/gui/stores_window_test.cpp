// Several Pinduoduo stores side by side: each store's window with its own
// files and login, the store selector and "管理店铺", and two stores' windows
// running against the sandbox's two merchant accounts at once.
#include "gui/pinduoduo/pinduoduo_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include "gui/browser/store_browser.h"
#include "gui/pinduoduo/control_settings.h"
#include "gui/pinduoduo/store_selector.h"
#include "gui/pinduoduo/upload_pages.h"
#include "gui/pinduoduo/upload_tab.h"
#include "pinduoduo/upload/rule_controls.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "sessions/cookie_files.h"
#include "support/pinduoduo_window_options.h"
#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/sandbox_sessions.h"
#include "support/store_login.h"
#include "support/wait_for.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

// Turns a UTF-8 literal into a QString, for the Chinese object names and texts the tests look up
// and compare against.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Finds a child widget of type T by object name at any depth below w. It uses EXPECT rather than
// ASSERT because gtest's fatal assertions only work in functions returning void; a missing widget
// is recorded with its name and nullptr is still returned.
template <typename T>
T* Find(QWidget* w, const char* name) {
  auto* found = w->findChild<T*>(Q(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Each test gets a fresh temporary root with its own folder layout and one store list shared by
// every window and dialog the test builds.
class StoresWindowTest : public ::testing::Test {
 protected:
  // The folder layout here must match what QuietWindowOptions uses under the same root, or the
  // paths the tests expect would point elsewhere.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    // The folders the quiet window options lay out under the root.
    folders_ = {.run_dir = root_,
                .config_root = root_ / "config",
                .data_folder = root_ / "config" / "data",
                .browser_cache_folder = root_ / "cache",
                .settings_folder = root_ / "config" / "settings"};
    // Shared so that adding, renaming or removing a store through this object reaches every window
    // built from Options().
    stores_ = std::make_shared<StoreDirectory>(folders_);
  }

  // Options for one store's window under the test root. open_store records the requested id
  // instead of opening anything. load_store_page is off so no page loads unless a test turns it
  // back on, as the two-store run does.
  PinduoduoWindowOptions Options(int store_id) {
    auto options = test::QuietWindowOptions(root_, folders_.browser_cache_folder);
    options.store_id = store_id;
    options.stores = stores_;
    options.open_store = [this](int id) { opened_.push_back(id); };
    options.load_store_page = false;
    return options;
  }

  std::unique_ptr<PinduoduoWindow> Make(PinduoduoWindowOptions options) { return test::ShownWindow(std::move(options)); }

  // The combo's item texts in display order, for whole-list comparisons.
  static QStringList ComboItems(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }

  // Declared first, so it is destroyed last: the store list is gone before the temporary folder is
  // removed.
  QTemporaryDir dir_;
  fs::path root_;
  appfiles::Folders folders_;
  std::shared_ptr<StoreDirectory> stores_;
  // Store ids the windows asked to open through open_store, in request order.
  std::vector<int> opened_;
};

TEST_F(StoresWindowTest, TheRulesAWindowSavesAreTheRulesARunWithoutItReads) {
  // A fresh window whose settings file does not exist yet.
  auto w = Make(Options(sessions::kDefaultStoreId));
  // Built, the window reads as a settings file without these controls does.
  EXPECT_EQ(ReadControls(w->Upload()->Controls()), RuleControls{});
  // With no settings file, the window's settings equal those parsed from an empty set.
  EXPECT_EQ(w->CurrentSettings(), SettingsFrom({}));

  // Every rule control away from its default.
  QWidget* tab = w->Upload();
  // Flips every checkbox and gives each named, editable line edit a distinct number from 3 upward.
  // Unnamed or read-only fields are left alone.
  for (QCheckBox* box : tab->findChildren<QCheckBox*>()) box->setChecked(!box->isChecked());
  int n = 3;
  for (QLineEdit* edit : tab->findChildren<QLineEdit*>())
    if (!edit->objectName().isEmpty() && !edit->isReadOnly()) edit->setText(QString::number(n++));
  // Moves each named combo to its last item, which differs from the default for any combo with
  // more than one entry.
  for (QComboBox* combo : tab->findChildren<QComboBox*>())
    if (!combo->objectName().isEmpty()) combo->setCurrentIndex(combo->count() - 1);
  const RuleControls shown = ReadControls(w->Upload()->Controls());
  // Guards the round trip below: at least one changed control must be a rule control, or
  // equal-to-default would pass trivially.
  ASSERT_NE(shown, RuleControls{});
  EXPECT_EQ(RuleControlsFrom(CollectControlSettings(w.get())), shown);

  // Closing writes the settings file that the next two checks read back.
  w->close();
  EXPECT_EQ(RuleControlsFrom(ReadAllWindowSettings(w->SettingsFile())), shown);
  EXPECT_EQ(SettingsFrom(RuleControlsFrom(ReadAllWindowSettings(w->SettingsFile()))), w->CurrentSettings());
}

TEST_F(StoresWindowTest, EachStoreKeepsItsOwnFilesAndTheDefaultStoreKeepsTodays) {
  // The first added store gets id 2, which Options(2) below relies on.
  ASSERT_TRUE(stores_->Add("二店").ok);
  auto first = Make(Options(sessions::kDefaultStoreId));
  auto second = Make(Options(2));

  // The default store: the settings file, upload memory and browser profile of before.
  EXPECT_EQ(first->SettingsFile(), folders_.settings_folder / platform::ToPath("拼多多采集.ini"));
  EXPECT_EQ(first->Files().data_folder, folders_.data_folder);
  // Gives the persistent storage path of the browser profile created inside the window, or an
  // empty string when no profile child exists.
  auto profile_path = [](PinduoduoWindow& w) {
    // The engine starts on first use; a blank page starts it here.
    w.StoreBrowser()->Load(QUrl(QStringLiteral("about:blank")));
    auto* profile = w.StoreBrowser()->findChild<QWebEngineProfile*>();
    return profile != nullptr ? profile->persistentStoragePath().toStdString() : std::string();
  };
  // The default store keeps the unsuffixed profile folder; store 2 gets "pinduoduo-2".
  EXPECT_EQ(profile_path(*first), (folders_.browser_cache_folder / "pinduoduo").string());
  // A non-default store's data folder and settings file both live in config/店铺/<id>.
  const fs::path own = folders_.config_root / platform::ToPath("店铺") / "2";
  EXPECT_EQ(second->SettingsFile(), own / platform::ToPath("拼多多采集.ini"));
  EXPECT_EQ(second->Files().data_folder, own);
  EXPECT_EQ(profile_path(*second), (folders_.browser_cache_folder / "pinduoduo-2").string());

  Find<QLineEdit>(first.get(), "编辑框大象发布标题前缀")->setText(Q("一店前缀"));
  Find<QLineEdit>(second.get(), "编辑框大象发布标题前缀")->setText(Q("二店前缀"));
  first->close();
  second->close();
  // value_or("") turns a missing file into empty text, so the find checks fail instead of the read
  // throwing.
  const std::string one = platform::ReadWholeFile(first->SettingsFile()).value_or("");
  const std::string two = platform::ReadWholeFile(second->SettingsFile()).value_or("");
  // The settings file is GBK-encoded, so the expected text is converted before searching.
  EXPECT_NE(one.find(platform::Utf8ToGbk("一店前缀")), std::string::npos);
  EXPECT_NE(two.find(platform::Utf8ToGbk("二店前缀")), std::string::npos);
  EXPECT_EQ(one.find(platform::Utf8ToGbk("二店前缀")), std::string::npos);
  // The selector shows the store list, which is kept in a file of its own.
  EXPECT_EQ(one.find(platform::Utf8ToGbk("组合框_店铺")), std::string::npos);
}

TEST_F(StoresWindowTest, TheSelectorBringsAnotherStoresWindowAndFollowsTheList) {
  auto w = Make(Options(sessions::kDefaultStoreId));
  auto* combo = Find<QComboBox>(w.get(), "组合框_店铺");
  // With only the default store, the title carries no store name.
  EXPECT_EQ(ComboItems(combo), QStringList{Q("默认店铺")});
  EXPECT_EQ(w->windowTitle(), Q("拼多多"));  // one store: the window as it always was
  EXPECT_EQ(combo->accessibleName(), Q("店铺"));

  ASSERT_TRUE(stores_->Add("二店").ok);
  // The combo follows the shared list's change without the window being rebuilt.
  EXPECT_EQ(ComboItems(combo), (QStringList{Q("默认店铺"), Q("二店")}));
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(w->windowTitle(), Q("拼多多 - 默认店铺"));

  // Choosing the second store asks for its window; this one stays on its own store.
  combo->setCurrentIndex(1);
  // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
  // test emits it to act as the seller.
  emit combo->activated(1);
  EXPECT_EQ(opened_, std::vector<int>{2});
  // The combo snaps back to this window's own store after asking for the other one.
  EXPECT_EQ(combo->currentIndex(), 0);
  // Choosing the window's own store asks for no window.
  emit combo->activated(0);
  EXPECT_EQ(opened_, std::vector<int>{2});

  ASSERT_TRUE(stores_->Rename(sessions::kDefaultStoreId, "主店").ok);
  EXPECT_EQ(ComboItems(combo), (QStringList{Q("主店"), Q("二店")}));
  EXPECT_EQ(w->windowTitle(), Q("拼多多 - 主店"));
  EXPECT_EQ(w->accessibleName(), w->windowTitle());
  // A run after the rename records the store under its new name.
  std::string recorded;
  auto runs = Options(sessions::kDefaultStoreId);
  // Records the store name a run is started with instead of uploading.
  runs.run = [&](const UploadRunOptions& o) { recorded = o.store; };
  auto renamed = Make(std::move(runs));
  // Renamed after the window is built, so the check shows the name is read when the run starts,
  // not when the window is made.
  ASSERT_TRUE(stores_->Rename(sessions::kDefaultStoreId, "旗舰店").ok);
  Find<QPlainTextEdit>(renamed.get(), "编辑框_待上传列表")->setPlainText(Q("/d/1.json"));
  Find<QPushButton>(renamed.get(), "按钮_开始上传")->click();
  // The run callback returns at once, but Running() clears asynchronously, hence the wait.
  ASSERT_TRUE(WaitFor([&] { return !renamed->Running(); }, 5000));
  EXPECT_EQ(recorded, "旗舰店");

  // "管理店铺" hands the shared list to the dialog.
  StoreDirectory* managed = nullptr;
  auto options = Options(2);
  options.manage_stores = [&](QWidget*, StoreDirectory& stores) { managed = &stores; };
  auto second = Make(std::move(options));
  Find<QPushButton>(second.get(), "按钮_管理店铺")->click();
  EXPECT_EQ(managed, stores_.get());
}

TEST_F(StoresWindowTest, ManagingStoresAsksBeforeRemovingAndKeepsTheFiles) {
  // Queued answers to the name prompts: two adds of 二店 (the second is a duplicate), an add of 三店,
  // then the rename.
  std::vector<QString> answers = {Q("二店"), Q("二店"), Q("三店"), Q("新二店")};
  std::vector<QString> titles, messages, questions;
  bool agree = false;
  ManageStoresDialog dialog(*stores_,
                            {.ask_name =
                                 [&](QWidget*, const QString& title, const QString&) -> std::optional<QString> {
                                   titles.push_back(title);
                                   // An empty queue answers nullopt, as a cancelled prompt would.
                                   if (answers.empty()) return std::nullopt;
                                   QString answer = answers.front();
                                   answers.erase(answers.begin());
                                   return answer;
                                 },
                             .confirm =
                                 [&](QWidget*, const QString& question) {
                                   questions.push_back(question);
                                   return agree;
                                 },
                             .message = [&](QWidget*, const QString& text) { messages.push_back(text); }});
  auto* list = Find<QListWidget>(&dialog, "列表_店铺");
  auto* remove = Find<QPushButton>(&dialog, "按钮_移除店铺");
  // The selected default store cannot be removed, so the button starts disabled.
  EXPECT_FALSE(remove->isEnabled()) << "the default store stays";

  Find<QPushButton>(&dialog, "按钮_添加店铺")->click();
  Find<QPushButton>(&dialog, "按钮_添加店铺")->click();  // the same name again
  EXPECT_EQ(messages, std::vector<QString>{Q("已有同名店铺")});
  Find<QPushButton>(&dialog, "按钮_添加店铺")->click();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentItem()->text(), Q("三店"));  // the new store is selected
  // Select takes a store id. Id 2 is row 1, which is why the rename shows up in item(1) while 三店
  // stays in row 2.
  dialog.Select(2);
  Find<QPushButton>(&dialog, "按钮_重命名店铺")->click();
  EXPECT_EQ(list->item(1)->text(), Q("新二店"));
  EXPECT_EQ(titles, (std::vector<QString>{Q("添加店铺"), Q("添加店铺"), Q("添加店铺"), Q("重命名店铺")}));

  const sessions::StoreFiles files = sessions::FilesOfStore(folders_, 2);
  // A settings file for store 2 is written so that its survival after removal can be checked.
  ASSERT_TRUE(platform::WriteWholeFile(files.settings_file, "[编辑框]\r\n"));
  std::vector<int> removed;
  QObject::connect(stores_.get(), &StoreDirectory::storeRemoved, [&](int id) { removed.push_back(id); });
  ASSERT_TRUE(remove->isEnabled());
  // agree is still false, so the confirmation is declined and the list keeps three stores.
  remove->click();  // declined
  EXPECT_EQ(list->count(), 3);
  agree = true;
  remove->click();
  // Both clicks asked; the second, accepted question is the one compared below.
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1], RemoveStoreQuestion(Q("新二店")));
  EXPECT_TRUE(questions[1].contains(Q("不会删除")));
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(removed, std::vector<int>{2});
  EXPECT_TRUE(fs::exists(files.settings_file)) << "removing keeps the store's files";
}

// Two stores logged in as the sandbox's two merchants, uploading at the same
// time: every request carries one store's session only, and each store's
// listings go out under its own account.
TEST_F(StoresWindowTest, TwoStoresRunAtOnceAndNeverShareASession) {
  testing::Sandbox& sandbox = testing::Sandbox::Shared();
  // The sandbox is shared across tests, so its upload state is reset before counting listings.
  testing::ResetPinduoduoUpload();
  ASSERT_TRUE(stores_->Add("二店").ok);
  std::unique_ptr<PinduoduoWindow> windows[2];
  for (int i = 0; i < 2; ++i) {
    auto options = Options(i + 1);
    // Settings are not written, keeping this run's windows from leaving files under the root.
    options.persist_settings = false;
    options.load_store_page = true;
    windows[i] = Make(std::move(options));
  }
  ASSERT_TRUE(test::LogInOnSandbox(*windows[0]->StoreBrowser()));
  // The second window logs in with the second sandbox account, so each store holds a different
  // merchant's session.
  ASSERT_TRUE(test::LogInOnSandbox(*windows[1]->StoreBrowser(), 20000,
                                   QString::fromUtf8(testing::kSecondSandboxAccount.data())));

  // Each store's session reaches its own file, owner-only, for runs without a window.
  const sessions::StoreFiles files[2] = {sessions::FilesOfStore(folders_, 1), sessions::FilesOfStore(folders_, 2)};
  for (int i = 0; i < 2; ++i) {
    // Each store's cookie file must come to name its own merchant: file 0 merchant 1, file 1
    // merchant 2. Cookie files are written a little after login, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return testing::SandboxMerchantOf(sessions::ReadCookieText(files[i].cookie_file)) == i + 1; },
                        5000))
        << "store " << i + 1;
    // Only the permission bits are compared; the file must be readable and writable by its owner
    // alone.
    EXPECT_EQ(fs::status(files[i].cookie_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(sessions::ReadCookieText(files[0].cookie_file).find("sbx2-"), std::string::npos);

  // Clears earlier login traffic so only requests from the uploads below are inspected.
  sandbox.ClearLog();
  for (int i = 0; i < 2; ++i) {
    // Three products per store in separate folders, so each store uploads its own files.
    const auto demo = testing::WriteDemoData(root_ / ("demo" + std::to_string(i)),
                                             {.products = 3, .main_pictures = 1, .colour_pictures = 1,
                                              .detail_pictures = 0});
    ASSERT_EQ(demo.size(), 3u);
    QStringList lines;
    for (const auto& f : demo) lines << QString::fromStdString(f.string());
    Find<QPlainTextEdit>(windows[i].get(), "编辑框_待上传列表")->setPlainText(lines.join('\n'));
    // A zero delay keeps the two uploads overlapping and the test short.
    Find<QLineEdit>(windows[i].get(), "编辑框大象发布_上传延迟")->setText(Q("0"));
  }
  Find<QPushButton>(windows[0].get(), "按钮_开始上传")->click();
  Find<QPushButton>(windows[1].get(), "按钮_开始上传")->click();
  // Both start before either finishes, so their requests interleave on the sandbox.
  EXPECT_TRUE(windows[0]->Running() && windows[1]->Running());
  ASSERT_TRUE(WaitFor([&] { return !windows[0]->Running() && !windows[1]->Running(); }, 120000));

  for (int i = 0; i < 2; ++i)
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ(windows[i]->Progress()->Cell(row, ProgressColumn::Status), Q("上传成功")) << i << " " << row;
  // Indexed by SandboxMerchantOf's result: slots 1 and 2 for the two accounts, slot 0 for a result
  // of 0.
  int sessions_seen[3] = {0, 0, 0};
  for (const testing::LoggedRequest& r : sandbox.Requests()) {
    const std::string cookie = r.Header("Cookie");
    // Requests without a session cookie, such as static files, say nothing about sharing.
    if (cookie.find("PASS_ID=") == std::string::npos) continue;
    EXPECT_FALSE(cookie.find("PASS_ID=sbx-") != std::string::npos && cookie.find("PASS_ID=sbx2-") != std::string::npos)
        << r.path << " carried both stores' sessions";
    ++sessions_seen[testing::SandboxMerchantOf(cookie)];
  }
  EXPECT_GT(sessions_seen[1], 0);
  EXPECT_GT(sessions_seen[2], 0);
  int owners[2] = {0, 0};
  for (const std::string& listing : testing::SubmittedListings()) {
    // Each store's three listings must carry its own mall's owner_id.
    owners[0] += listing.find("\"owner_id\":" + std::string(testing::kFirstMallId)) != std::string::npos;
    owners[1] += listing.find("\"owner_id\":" + std::string(testing::kSecondMallId)) != std::string::npos;
  }
  EXPECT_EQ(owners[0], 3);
  EXPECT_EQ(owners[1], 3);
  // Windows are destroyed and the engine given time to release the profiles before the temporary
  // folder goes.
  for (auto& w : windows) w.reset();
  WaitFor([] { return false; }, 300);  // the engine lets go of the profiles
}

}  // namespace
}  // namespace qorvalin::pinduoduo
