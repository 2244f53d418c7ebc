#include "gui/pinduoduo/upload_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <future>
#include <map>

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "gui/pinduoduo/check_window.h"
#include "gui/pinduoduo/pending_lines.h"
#include "gui/pinduoduo/picture_processing_dialog.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::Named;
using gui::Q;

constexpr std::string_view kStartCaption = "开始上传";
constexpr std::string_view kStopCaption = "停止上传";
constexpr std::string_view kStoreBusy = "店铺「%1」已有一个上传在另一个程序中运行(qorvalin upload),本次没有上传";
constexpr std::string_view kRefusedFiles = "以下文件没有放入待上传列表:";

// The seller is told which files stayed out of the pending list and why.
QString RefusedFilesText(const std::vector<RefusedDataFile>& refused) {
  QString text = Q(kRefusedFiles);
  for (const RefusedDataFile& file : refused) text += QLatin1Char('\n') + Q(RefusalText(file));
  return text;
}

}  // namespace

// The observer the run calls on its own thread. It never touches a widget: each
// report goes to the window thread through the bridge.
class UploadTab::Reports : public UploadRunObserver {
 public:
  Reports(UploadTab* tab, const gui::RunBridge::Context& run) : tab_(tab), run_(run) {}

  void ClearRows() override {
    run_.Post([t = tab_] {
      t->added_.clear();
      t->progress_->Clear();
    });
  }
  void AddRow(int number, std::string_view line) override {
    // A continued run skips the rows that already have their result: the list
    // shows its rows one after another, each with its own number.
    const int next = static_cast<int>(shown_.size()) + 1;
    shown_.emplace(number, next);
    run_.Post([t = tab_, number, line = Q(line)] { t->added_.push_back({.number = number, .line = line}); });
  }
  void SetCell(int number, ProgressColumn column, std::string_view text) override {
    auto found = shown_.find(number);
    if (found == shown_.end()) return;
    const int row = found->second;
    run_.Post([t = tab_, row, column, text = Q(text)] {
      const int pending = row - t->progress_->rowCount() - 1;
      if (pending >= 0 && pending < static_cast<int>(t->added_.size())) {
        if (QString* field = t->added_[static_cast<std::size_t>(pending)].Field(column)) *field = text;
        return;
      }
      t->FlushRows();
      t->progress_->SetCell(row, column, text);
    });
  }
  void SetCountdown(std::string_view text) override {
    run_.Post([t = tab_, text = Q(text)] {
      gui::SetStatus(t->countdown_, text);
      t->countdown_->setVisible(text != Q(kCountdownIdle));
    });
  }
  void Uploaded(std::string_view line) override {
    run_.Post([t = tab_, line = Q(line)] {
      if (t->controls_.remove_uploaded->isChecked()) t->RemovePendingLine(line);
    });
  }
  void ProductEnded(const ProductOutcome& outcome) override {
    run_.Post([t = tab_, result = outcome.result] {
      switch (result) {
        case ProductResult::Uploaded: ++t->counts_.succeeded; break;
        case ProductResult::Filtered: ++t->counts_.skipped; break;
        case ProductResult::Unreadable:
        case ProductResult::Failed: ++t->counts_.failed; break;
        case ProductResult::Unconfirmed: ++t->counts_.unconfirmed; break;
        case ProductResult::Stopped: break;
      }
    });
  }
  void Reconciled(int found, const std::vector<std::string>& offered, int undecided) override {
    QStringList lines;
    for (const std::string& line : offered) lines.push_back(Q(line));
    run_.Post([t = tab_, found, lines, undecided] {
      // Lines already in the pending list are not added twice.
      const QStringList present = t->PendingText().split(QLatin1Char('\n'));
      QStringList missing;
      for (const QString& line : lines)
        if (!present.contains(line)) missing.push_back(line);
      t->AppendPendingLines(missing);
      QString text = QStringLiteral("已核对上次结果未知的商品:%1 个已在店铺中(记为上传成功)").arg(found);
      if (!lines.isEmpty()) text += QStringLiteral(",%1 个店铺中没有(已放回待上传列表)").arg(lines.size());
      if (undecided > 0) text += QStringLiteral(",%1 个暂时无法确定").arg(undecided);
      t->ShowNote(text);
    });
  }
  void Halted(std::string_view reason) override {
    run_.Post([t = tab_, text = Q(reason)] {
      t->ShowNote(text);
      if (t->options_.message) t->options_.message(t, text);
    });
  }
  // The bridge hears the end itself, after every report above.
  void Finished() override {}

 private:
  UploadTab* tab_;
  gui::RunBridge::Context run_;
  std::map<int, int> shown_;  // the run's row number -> its row in the list
};

UploadTab::UploadTab(UploadTabOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), bridge_(this, {.after_slice = [this] { FlushRows(); }}) {
  Named(this, "子夹_商品上传", QStringLiteral("商品上传"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);

  auto* rules = Named(new QTabWidget(this), "选择夹_上传设置", QStringLiteral("上传设置"));
  rules->addTab(BuildBasicPage(controls_), QStringLiteral("基础操作"));
  rules->addTab(BuildFilterPage(controls_, [this](std::string_view list) {
                  if (options_.open_keyword_editor) options_.open_keyword_editor(list);
                }),
                QStringLiteral("数据过滤"));
  rules->addTab(BuildPicturePage(controls_), QStringLiteral("图片设置"));
  rules->addTab(BuildAboutPage(), QStringLiteral("关于价格突破或拼传拼"));
  layout->addWidget(rules);

  // The pending list with its buttons on the right.
  auto* middle = new QHBoxLayout;
  pending_ = Named(new QPlainTextEdit(this), "编辑框_待上传列表", QStringLiteral("待上传列表"));
  pending_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pending_->setPlaceholderText(QStringLiteral("每行一个数据文件路径"));
  // Tab moves on to the next control; the list never holds a tab character.
  pending_->setTabChangesFocus(true);
  middle->addWidget(pending_, 1);
  middle->addWidget(BuildSidePanel());
  layout->addLayout(middle, 1);

  resume_bar_ = new QWidget(this);
  auto* resume = new QHBoxLayout(resume_bar_);
  resume->setContentsMargins(0, 0, 0, 0);
  const gui::ControlFactory make_resume(resume_bar_);
  note_ = make_resume.Label("标签_上传记录提示", QString());
  gui::MakeStatusLabel(note_);
  note_->setWordWrap(true);
  continue_button_ = make_resume.Button("按钮_继续上次上传", QStringLiteral("继续上次上传"));
  abandon_button_ = make_resume.Button("按钮_放弃上次上传", QStringLiteral("放弃"));
  connect(continue_button_, &QPushButton::clicked, this, &UploadTab::ContinueUnfinishedRun);
  connect(abandon_button_, &QPushButton::clicked, this, &UploadTab::AbandonUnfinishedRun);
  resume->addWidget(note_, 1);
  resume->addWidget(continue_button_);
  resume->addWidget(abandon_button_);
  resume_bar_->hide();
  layout->addWidget(resume_bar_);

  progress_ = new ProgressTableModel(this);
  progress_view_ = Named(new QTableView(this), "超级列表框7", QStringLiteral("上传进度"));
  progress_view_->setModel(progress_);
  progress_view_->verticalHeader()->hide();
  progress_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  progress_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  progress_view_->setWordWrap(false);
  progress_view_->setTabKeyNavigation(false);
  progress_view_->horizontalHeader()->setStretchLastSection(true);
  // Uniform rows: the view never measures each row, so long runs stay cheap.
  progress_view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  layout->addWidget(progress_view_, 2);

  // Picture processing: the three "设置" buttons open the kind's settings.
  processing_ = ReadPictureProcessingKinds(options_.settings_file);
  for (auto [kind, button] : {std::pair{PictureKind::Main, controls_.main_processing_settings},
                              std::pair{PictureKind::Detail, controls_.detail_processing_settings},
                              std::pair{PictureKind::Colour, controls_.colour_processing_settings}}) {
    button->setEnabled(true);
    button->setToolTip(QString());
    button->setAccessibleDescription(QString());
    connect(button, &QPushButton::clicked, this, [this, kind] { EditProcessing(kind); });
  }

  WatchControls();
  UpdateSnapshot();
}

namespace {

// The first main picture of the first pending product when it is a file on
// this machine: the preview shows what the seller is about to upload. Pictures
// on the web are not fetched from the window thread; the sample stands in.
std::string FirstPendingPicture(const QString& pending) {
  const QString first = pending.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (first.isEmpty()) return {};
  const std::string json = ReadCollectedFile(first.toStdString());
  const std::string address =
      platform::ReplaceAll(platform::TextBetween(json, "\"wareImgUrls\":[\"", "\""), "\\/", "/");
  if (address.empty() || address.rfind("http", 0) == 0) return {};
  return FetchPictureBytes(address);
}

}  // namespace

void UploadTab::EditProcessing(PictureKind kind) {
  auto edit = options_.edit_processing
                  ? options_.edit_processing
                  : [](QWidget* owner, PictureKind k, const platform::PictureProcessing& current, std::string_view picture) {
                      return EditPictureProcessing(owner, k, current, picture);
                    };
  const std::string picture = FirstPendingPicture(pending_->toPlainText());
  std::optional<platform::PictureProcessing> chosen = edit(this, kind, Processing(kind), picture);
  if (!chosen) return;
  processing_[static_cast<std::size_t>(kind)] = *chosen;
  if (!options_.settings_file.empty()) WritePictureProcessing(options_.settings_file, kind, *chosen);
}

UploadTab::~UploadTab() = default;

QWidget* UploadTab::BuildSidePanel() {
  auto* panel = new QWidget(this);
  const gui::ControlFactory make(panel);
  auto* side = new QGridLayout(panel);
  side->setContentsMargins(0, 0, 0, 0);
  start_button_ = make.Button("按钮_开始上传", Q(kStartCaption));
  connect(start_button_, &QPushButton::clicked, this, &UploadTab::StartStopUpload);
  auto* import = make.Button("按钮_选择已生成数据", QStringLiteral("导入已生成数据文件夹"));
  connect(import, &QPushButton::clicked, this, &UploadTab::ImportDataFolder);
  auto* paste = make.Button("按钮_粘贴地址", QStringLiteral("粘贴"));
  connect(paste, &QPushButton::clicked, this, &UploadTab::PasteAddresses);
  auto* clear = make.Button("按钮_清空地址", QStringLiteral("清空网址"));
  connect(clear, &QPushButton::clicked, this, &UploadTab::ClearAddresses);
  auto* check = make.Button("按钮_检查待上传商品", QStringLiteral("检查待上传商品"));
  connect(check, &QPushButton::clicked, this, &UploadTab::OpenCheck);

  controls_.listing_state = make.Combo("组合框_大象商品上传位置", {"出售中", "仓库中"}, 0, QStringLiteral("上传方式"));
  auto* state_label = make.Label("标签_上传方式", QStringLiteral("上传方式"), controls_.listing_state);

  // The scheduled start: hour, minute and second of the day the run begins.
  controls_.scheduled = make.Check("选择框_上传定时任务", QStringLiteral("定时开始任务"));
  auto numbers = [](int count) {
    QStringList items;
    for (int i = 0; i < count; ++i) items.push_back(QString::number(i));
    return items;
  };
  auto* time_row = new QHBoxLayout;
  time_row->addWidget(controls_.hour = make.Combo("组合框_上传定时小时", numbers(24), 0, QStringLiteral("定时小时")));
  time_row->addWidget(make.Text(QStringLiteral("时")));
  time_row->addWidget(controls_.minute = make.Combo("组合框_上传定时分钟", numbers(60), 0, QStringLiteral("定时分钟")));
  time_row->addWidget(make.Text(QStringLiteral("分")));
  time_row->addWidget(controls_.second = make.Combo("组合框_上传定时秒", numbers(60), 0, QStringLiteral("定时秒")));
  time_row->addWidget(make.Text(QStringLiteral("秒")));
  countdown_ = make.Label("标签_上传倒计时", Q(kCountdownIdle));
  gui::MakeStatusLabel(countdown_);
  countdown_->hide();

  side->addWidget(start_button_, 0, 0);
  side->addWidget(import, 0, 1);
  side->addWidget(paste, 1, 0);
  side->addWidget(clear, 1, 1);
  side->addWidget(check, 2, 0, 1, 2);
  side->addWidget(state_label, 3, 0);
  side->addWidget(controls_.listing_state, 3, 1);
  side->addWidget(controls_.scheduled, 4, 0, 1, 2);
  side->addLayout(time_row, 5, 0, 1, 2);
  side->addWidget(countdown_, 6, 0, 1, 2);
  side->setRowStretch(7, 1);
  return panel;
}

// Every rule control keeps the snapshot current, so the run sees a change at its
// next product without ever reading a widget.
void UploadTab::WatchControls() {
  for (QCheckBox* check : findChildren<QCheckBox*>())
    connect(check, &QCheckBox::toggled, this, &UploadTab::UpdateSnapshot);
  for (QLineEdit* line : findChildren<QLineEdit*>())
    connect(line, &QLineEdit::textChanged, this, &UploadTab::UpdateSnapshot);
  for (QComboBox* combo : findChildren<QComboBox*>())
    connect(combo, &QComboBox::currentTextChanged, this, &UploadTab::UpdateSnapshot);
}

void UploadTab::UpdateSnapshot() { snapshot_->Set(ReadSettings(controls_)); }

void UploadTab::StartStopUpload() {
  if (Running()) {
    StopUpload();
    return;
  }

  // The pending list is sent with CR LF line ends, as the run splits lines.
  QString pending = pending_->toPlainText();
  pending.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  std::string pending_text = pending.toStdString();

  if (!PriceRuleWithinLimit(ReadRules(controls_))) {
    controls_.price_amount->setText(Q(kCorrectedAmountText));
    controls_.price_kind->setCurrentIndex(static_cast<int>(PriceKind::Multiply));
    controls_.price_extra->setText(Q(kCorrectedExtraText));
    controls_.decimals->setCurrentIndex(static_cast<int>(DecimalsMode::Keep));
    if (options_.message) options_.message(this, Q(kPriceGuardMessage));
  }

  if (platform::SplitLines(pending_text).empty()) return;  // nothing to upload: no run, no message
  StartRun(std::move(pending_text));
}

bool UploadTab::TakeUploadLock() {
  if (options_.upload_lock.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(options_.upload_lock.parent_path(), ec);
  auto lock = std::make_unique<QLockFile>(QString::fromStdString(options_.upload_lock.string()));
  lock->setStaleLockTime(0);  // a run may take hours: only a lock whose program is gone is stale
  lock_problem_.clear();
  if (!lock->tryLock(0)) {
    // Not held by another program but not made at all: said as what it is.
    if (lock->error() != QLockFile::LockFailedError)
      lock_problem_ = QStringLiteral("无法建立上传锁文件(磁盘空间已满或没有写入权限): ") +
                      QString::fromStdString(options_.upload_lock.string());
    return false;
  }
  upload_lock_ = std::move(lock);
  return true;
}

void UploadTab::StartRun(std::string pending_text, std::int64_t continue_run, std::vector<int> rows) {
  const std::vector<std::string> lines = platform::SplitLines(pending_text);
  if (lines.empty()) return;
  if (!TakeUploadLock()) {
    if (options_.message) options_.message(this, lock_problem_.isEmpty() ? Q(kStoreBusy).arg(Q(options_.store)) : lock_problem_);
    return;
  }
  const std::string cookie = options_.store_cookie ? options_.store_cookie() : std::string();
  UpdateSnapshot();

  SetPriceControlsEnabled(controls_, false);
  gui::SetCaption(start_button_, Q(kStopCaption));
  added_.clear();
  progress_->Clear();
  counts_ = {};
  resume_bar_->hide();
  unfinished_.reset();
  if (options_.history) {
    options_.history->SavePendingList(options_.store, PendingText().toStdString());
    // The run goes on without its records; the seller is told why, once per run.
    if (const std::string problem = options_.history->ProblemMessage(); !problem.empty())
      ShowNote(QString::fromStdString(problem));
  }

  UploadRunOptions run_options{
      .pending_text = std::move(pending_text),
      .store_cookie = cookie,
      .settings = [snapshot = snapshot_] { return snapshot->Get(); },
      .observer = nullptr,
      .config_root = options_.config_root,
      .data_folder = options_.data_folder,
      .clock = options_.clock,
      .stop = {},
  };
  run_options.history = options_.history;
  run_options.store = options_.store;
  run_options.continue_run = continue_run;
  run_options.rows = std::move(rows);
  run_options.picture_cache = picture_cache_;
  auto run = options_.run ? options_.run : [](const UploadRunOptions& o) { UploadRun(o); };
  // Why the run did not start, told once it has ended.
  auto refused = std::make_shared<std::string>();
  bridge_.Start(
      [this, run, check = options_.ensure_source_login, first = lines.front(), o = std::move(run_options),
       processing = processing_, switches = snapshot_->Get().processing,
       refused](const gui::RunBridge::Context& context) mutable {
        // The frame and logo files are read here, not on the window thread. One
        // that cannot be used keeps the run from starting; the message names
        // the kind, the setting and the file.
        RunProcessing prepared = PrepareRunProcessing(processing, switches);
        if (!prepared.problem.empty()) {
          *refused = std::move(prepared.problem);
          return;
        }
        o.processing = std::move(prepared.processors);
        // The source login check may ask the network or wait for the login
        // tool: the run's first step, never the window thread's.
        if (check) check(first, context.stop());
        Reports reports(this, context);
        o.observer = &reports;
        o.stop = context.stop();
        // The seller decides on products uploaded before, in the window; the
        // run waits for the answer (or its stop).
        o.already_uploaded = AlreadyUploaded::Ask;
        o.ask_send_again = [this, context](int count, std::stop_token stop) {
          auto answer = std::make_shared<std::promise<bool>>();
          std::future<bool> answered = answer->get_future();
          context.Post([this, count, answer] {
            // Outside the slice of reports: the question runs an event loop of its own.
            QTimer::singleShot(0, this, [this, count, answer] { answer->set_value(AskSendAgain(count)); });
          });
          while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (stop.stop_requested()) return false;
          return answered.get();
        };
        run(o);
      },
      [this, refused] {
        EndRun();
        if (!refused->empty() && options_.message) options_.message(this, Q(*refused));
      });
}

// The caption returns at once; a submission already on its way is still
// awaited by the run, and its answer shows in its row when it comes.
void UploadTab::StopUpload() { bridge_.Stop(gui::RunBridge::LateReports::Show); }

void UploadTab::EndRun() {
  upload_lock_.reset();
  FlushRows();
  gui::SetCaption(start_button_, Q(kStartCaption));
  gui::SetStatus(countdown_, Q(kCountdownIdle));
  countdown_->hide();
  SetPriceControlsEnabled(controls_, true);
  emit uploadFinished();
}

void UploadTab::FlushRows() {
  if (added_.empty()) return;
  progress_->AppendRows(std::move(added_));
  added_.clear();
  progress_view_->scrollToBottom();
}

void UploadTab::RemovePendingLine(const QString& line) { pinduoduo::RemovePendingLine(pending_, line); }

void UploadTab::OpenCheck() {
  if (check_window_ == nullptr) {
    check_window_ = new CheckWindow(
        {.request =
             [this] {
               QString pending = PendingText();
               pending.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
               // The rules as a start would leave them: a price rule past the guard is corrected first.
               UploadSettings settings = snapshot_->Get();
               QString note;
               if (!PriceRuleWithinLimit(settings.rules)) {
                 CorrectPriceRule(settings.rules);
                 note = Q(kPriceGuardMessage) + QStringLiteral("(上传开始时修正,检查已按修正后的规则计算)");
               }
               return CheckRequest{.lines = platform::SplitLines(pending.toStdString()),
                                   .setup = {.settings = settings,
                                             .config_root = options_.config_root,
                                             .data_folder = options_.data_folder,
                                             .history = options_.history},
                                   .processing = processing_,
                                   .switches = settings.processing,
                                   .note = note};
             },
         .cache = picture_cache_,
         .remove_line = [this](const QString& line) { return pinduoduo::RemovePendingLine(pending_, line); },
         .insert_line = [this](const QString& line, const QString& after) {
           InsertPendingLine(pending_, line, after);
         },
         .replace_line = [this](const QString& old_line, const QString& line) {
           return ReplacePendingLine(pending_, old_line, line);
         },
         .choose_csv_file = options_.choose_check_csv,
         .message = options_.message},
        this);
  }
  if (!check_window_->Running()) check_window_->StartCheck();
  check_window_->show();
  check_window_->raise();
  check_window_->activateWindow();
}

void UploadTab::ImportDataFolder() {
  const QString folder = options_.choose_folder ? options_.choose_folder(this) : QString();
  if (folder.isEmpty()) return;
  std::vector<RefusedDataFile> refused;
  QString text = QString::fromStdString(pinduoduo::ImportDataFolder(folder.toStdString(), &refused));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  pending_->setPlainText(text);
  if (!refused.empty() && options_.message) options_.message(this, RefusedFilesText(refused));
}

void UploadTab::PasteAddresses() {
  // Files copied in a file manager come as addresses, which keep a name with a
  // line break whole: such a name is refused, never split into two lines.
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  const QList<QUrl> urls = mime != nullptr && mime->hasUrls() ? mime->urls() : QList<QUrl>();
  if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
    QStringList lines;
    std::vector<RefusedDataFile> refused;
    for (const QUrl& url : urls) {
      const QString path = url.toLocalFile();
      if (std::string problem = PendingLineProblem(path.toStdString()); !problem.empty())
        refused.push_back({path.toStdString(), std::move(problem)});
      else
        lines.push_back(path);
    }
    AppendPendingLines(lines);
    if (!refused.empty() && options_.message) options_.message(this, RefusedFilesText(refused));
    return;
  }
  QString clip = QApplication::clipboard()->text();
  clip.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  clip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  AppendPendingLines(clip.split(QLatin1Char('\n')));
}

void UploadTab::AppendPendingLines(const QStringList& given) {
  QStringList lines;
  for (const QString& line : given)
    if (!line.trimmed().isEmpty()) lines.push_back(line);
  if (lines.isEmpty()) return;
  QString text = pending_->toPlainText();
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  text += lines.join(QLatin1Char('\n'));
  text += QLatin1Char('\n');
  pending_->setPlainText(text);
  pending_->moveCursor(QTextCursor::End);
}

void UploadTab::ClearAddresses() { pending_->clear(); }

bool UploadTab::AskSendAgain(int count) {
  if (options_.ask_send_again) return options_.ask_send_again(this, count);
  QMessageBox box(QMessageBox::Question, QStringLiteral("已上传过的商品"),
                  QStringLiteral("待上传列表中有 %1 个商品已经上传到本店铺(见\"上传记录\")。\n"
                                 "跳过这些商品,还是再上传一次?")
                      .arg(count),
                  QMessageBox::NoButton, this);
  QPushButton* skip = box.addButton(QStringLiteral("跳过(推荐)"), QMessageBox::RejectRole);
  QPushButton* again = box.addButton(QStringLiteral("再上传一次"), QMessageBox::AcceptRole);
  box.setDefaultButton(skip);
  box.setEscapeButton(skip);
  box.exec();
  return box.clickedButton() == again;
}

QString UploadTab::PendingText() const { return pending_->toPlainText(); }

void UploadTab::ShowNote(const QString& text) {
  gui::SetStatus(note_, text);
  const bool offer = unfinished_.has_value();
  continue_button_->setVisible(offer);
  abandon_button_->setVisible(offer);
  resume_bar_->setVisible(!text.isEmpty());
}

void UploadTab::OfferUnfinishedRun() {
  if (!options_.history || Running()) return;
  // A run that another program (qorvalin upload) is still making is not unfinished.
  if (!TakeUploadLock()) return;
  upload_lock_.reset();
  unfinished_ = options_.history->UnfinishedRun({});
  if (!unfinished_) return;
  ShowNote(QStringLiteral("上次上传在程序结束时没有完成:%1 个商品还没有结果。").arg(unfinished_->Unfinished()));
}

void UploadTab::ContinueUnfinishedRun() {
  if (!unfinished_ || Running()) return;
  const history::ResumePoint point = *unfinished_;
  // Rows left "submitting" are looked up in the store first, never sent blindly.
  StartRun(point.pending_text, point.run_id, point.todo);
}

void UploadTab::AbandonUnfinishedRun() {
  if (unfinished_ && options_.history) options_.history->AbandonRun(unfinished_->run_id);
  unfinished_.reset();
  ShowNote(QString());
}

}  // namespace qorvalin::pinduoduo
