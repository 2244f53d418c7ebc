/*
 * Runs the pre-upload check in a non-modal window and keeps its table, pending list and thumbnails
 * in step. StartCheck reads a CheckRequest, clears the model, and runs the check on check_, which
 * builds the picture processors and a ListingChecker, posts them back and posts each row to
 * model_->Put. After each slice of the run and once more at its end, waiting rows are flushed and
 * the progress is shown. The model asks for thumbnails as rows are drawn; they gather in wanted_
 * and are made one batch at a time on thumbnails_, each finished batch starting the next. Ticks
 * and title edits reach the pending list through the option callbacks, and a title edit is checked
 * again here with the run's checker.
 */
#include "gui/pinduoduo/check_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/listing_check_run.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/file_io.h"

namespace qorvalin::pinduoduo {
namespace {

using gui::Q;

constexpr std::string_view kStopCaption = "停止检查";
constexpr std::string_view kAgainCaption = "重新检查";
constexpr int kThumbnailSide = 48;

// The counts of each verdict, in their order.
QString Counts(const std::vector<CheckTableModel::Row>& rows) {
  // Indexed by verdict value, so CheckVerdict must run from 0 to kCheckVerdictCount - 1.
  std::array<int, kCheckVerdictCount> counts{};
  for (const auto& row : rows) ++counts[static_cast<std::size_t>(row.check.verdict)];
  QStringList parts;
  // Every verdict is listed, zero counts included, joined by ", ".
  for (int v = 0; v < kCheckVerdictCount; ++v)
    parts.push_back(Q(VerdictText(static_cast<CheckVerdict>(v))) + QLatin1Char(' ') +
                    QString::number(counts[static_cast<std::size_t>(v)]));
  return parts.join(QStringLiteral(", "));
}

}  // namespace

// Members are built in declaration order, so model_ is still null here; the hook touches it only
// after StartCheck is called.
CheckWindow::CheckWindow(CheckWindowOptions options, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      thumbnails_(this),
      check_(this, {.after_slice = [this] {
                      // Rows reported during a slice enter the view in one insertion per slice.
                      model_->Flush();
                      ShowProgress();
                    }}) {
  gui::Named(this, "窗口_检查待上传商品", QStringLiteral("检查待上传商品"));
  setWindowTitle(QStringLiteral("检查待上传商品"));
  setWindowFlag(Qt::Window);
  setModal(false);
  resize(1100, 620);

  const gui::ControlFactory make(this);
  status_ = make.Label("标签_检查状态", QString());
  gui::MakeStatusLabel(status_);
  progress_ = gui::Named(new QProgressBar(this), "进度条_检查", QStringLiteral("检查进度"));
  progress_->setTextVisible(true);
  stop_button_ = make.Button("按钮_检查停止", Q(kStopCaption));
  // One button stops a running check and starts a new one otherwise; StartCheck and EndCheck
  // switch its caption.
  connect(stop_button_, &QPushButton::clicked, this, [this] { Running() ? StopCheck() : StartCheck(); });
  show_ = make.Combo("组合框_检查结果筛选",
                     {"全部", "将上传", "过滤跳过", "已上传过", "等待店铺核对", "无法上传"}, 0, QStringLiteral("显示"));
  connect(show_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Combo item 0 shows every row and item i shows verdict i - 1, so the items must follow the
    // CheckVerdict order.
    ShowOnly(index <= 0 ? std::nullopt : std::optional(static_cast<CheckVerdict>(index - 1)));
  });
  auto* export_button = make.Button("按钮_检查导出", QStringLiteral("导出CSV"));
  connect(export_button, &QPushButton::clicked, this, &CheckWindow::Export);

  auto* top = new QHBoxLayout;
  top->addWidget(status_, 1);
  top->addWidget(progress_);
  top->addWidget(stop_button_);
  top->addWidget(make.Text(QStringLiteral("显示"), show_));
  top->addWidget(show_);
  top->addWidget(export_button);

  note_ = make.Label("标签_检查提示", QString());
  gui::MakeStatusLabel(note_);
  note_->setWordWrap(true);
  note_->hide();

  model_ = new CheckTableModel(this);
  model_->on_thumbnail_wanted = [this](int row) { WantThumbnail(row); };
  model_->on_tick = [this](int row, bool ticked) { Tick(row, ticked); };
  model_->on_title = [this](int row, const QString& title) { EditTitle(row, title); };
  filter_ = new CheckFilterModel(this);
  filter_->setSourceModel(model_);
  view_ = gui::Named(new QTableView(this), "列表_检查结果", QStringLiteral("检查结果"));
  view_->setModel(filter_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Only the Title column is editable (see the model's flags), so these triggers affect that
  // column alone.
  view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  view_->setWordWrap(false);
  view_->setTabKeyNavigation(false);
  view_->verticalHeader()->hide();
  // Uniform rows, tall enough for the picture: the view never measures each row.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // 6 pixels more than the thumbnail, so the picture fits inside the row.
  view_->verticalHeader()->setDefaultSectionSize(kThumbnailSide + 6);
  view_->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
  QHeaderView* header = view_->horizontalHeader();
  header->setStretchLastSection(true);
  header->resizeSection(static_cast<int>(CheckColumn::Tick), 40);
  header->resizeSection(static_cast<int>(CheckColumn::Number), 44);
  header->resizeSection(static_cast<int>(CheckColumn::Picture), kThumbnailSide + 16);
  header->resizeSection(static_cast<int>(CheckColumn::Title), 290);
  header->resizeSection(static_cast<int>(CheckColumn::Verdict), 250);
  for (CheckColumn c : {CheckColumn::GroupPrice, CheckColumn::SinglePrice})
    header->resizeSection(static_cast<int>(c), 84);
  for (CheckColumn c : {CheckColumn::Stock, CheckColumn::Skus, CheckColumn::Mains, CheckColumn::Details,
                        CheckColumn::Colours})
    header->resizeSection(static_cast<int>(c), 58);
  // In list order until the seller sorts.
  header->setSortIndicator(static_cast<int>(CheckColumn::Number), Qt::AscendingOrder);
  // The indicator is set first, so the view starts sorted by number ascending.
  view_->setSortingEnabled(true);
  gui::EnableListKeyboard(view_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(note_);
  layout->addWidget(view_, 1);
}

CheckWindow::~CheckWindow() = default;

void CheckWindow::StartCheck() {
  // The request is read on the window thread, before the old run is stopped.
  CheckRequest request = options_.request ? options_.request() : CheckRequest{};
  // The running check and thumbnail maker stop, and the waiting requests are dropped, before the
  // model is cleared, so no request made for an old row is started afterwards.
  check_.Stop();
  wanted_.clear();
  thumbnails_.Stop();
  model_->Clear();
  // Until the new run posts them, a title edit keeps the old check, and thumbnails use default
  // processing.
  checker_.reset();
  processors_.reset();
  stopped_ = false;
  total_ = static_cast<int>(request.lines.size());
  // At least 1, so an empty list still gives a 0 to 1 bar rather than an empty range.
  progress_->setRange(0, std::max(total_, 1));
  progress_->setValue(0);
  gui::SetStatus(note_, request.note);
  note_->setVisible(!request.note.isEmpty());
  gui::SetCaption(stop_button_, Q(kStopCaption));
  ShowProgress();
  check_.Start(
      [this, request = std::move(request), cache = options_.cache](const gui::RunBridge::Context& context) mutable {
        // The frame and logo files are read here, not on the window thread.
        RunProcessing prepared = PrepareRunProcessing(request.processing, request.switches);
        // Shared and const so the worker and the window can both hold them for the rest of the
        // run.
        auto processors = std::make_shared<const PictureProcessors>(std::move(prepared.processors));
        auto checker = std::make_shared<const ListingChecker>(std::move(request.setup));
        // A processing problem is added below the request's note, on a new line when there is a
        // note.
        context.Post([this, processors, checker, problem = Q(prepared.problem), note = request.note] {
          processors_ = processors;
          checker_ = checker;
          if (problem.isEmpty()) return;
          const QString text = (note.isEmpty() ? QString() : note + QLatin1Char('\n')) + problem +
                               QStringLiteral(",上传不会开始(主图按不处理显示)");
          gui::SetStatus(note_, text);
          note_->show();
        });
        // Each row is posted to the window thread as it is found; the reference to context is used
        // only while this call runs.
        RunListingCheck({.lines = std::move(request.lines),
                         .checker = checker,
                         .cache = cache,
                         .on_row = [&context, this](const ProductCheck& row) {
                           context.Post([this, row] { model_->Put(row); });
                         },
                         .stop = context.stop()});
      },
      [this] { EndCheck(); });
}

void CheckWindow::StopCheck() {
  if (!Running()) return;
  // Makes the status read as stopped rather than complete.
  stopped_ = true;
  check_.Stop();
}

void CheckWindow::EndCheck() {
  model_->Flush();
  gui::SetCaption(stop_button_, Q(kAgainCaption));
  ShowProgress();
  emit checkFinished();
}

void CheckWindow::ShowProgress() {
  // Counts only rows already flushed into the view; the bar shows settled rows, clamped to its
  // maximum.
  const int checked = model_->rowCount();
  progress_->setValue(std::min(model_->Settled(), progress_->maximum()));
  QString text;
  if (Running())
    text = QStringLiteral("正在检查: %1/%2 个").arg(checked).arg(total_);
  else if (total_ == 0)
    text = QStringLiteral("待上传列表是空的");
  else
    text = (stopped_ ? QStringLiteral("已停止检查(%1/%2 个): ").arg(checked).arg(total_)
                     : QStringLiteral("检查完成(%1 个): ").arg(total_)) +
           Counts(model_->Rows());
  // Left as it is when the text is the same, so each slice does not rewrite the label.
  if (status_->text() != text) gui::SetStatus(status_, text);
}

void CheckWindow::ShowOnly(std::optional<CheckVerdict> verdict) {
  filter_->ShowOnly(verdict);
  // The inverse of the combo's mapping. Choosing an item calls this again through the signal; the
  // equality check ends it there.
  const int index = verdict ? static_cast<int>(*verdict) + 1 : 0;
  if (show_->currentIndex() != index) show_->setCurrentIndex(index);
}

void CheckWindow::Tick(int source_row, bool ticked) {
  // Unticking removes the line from the pending list; whether it was still there is not checked.
  const QString line = Q(model_->At(source_row).check.line);
  if (!ticked) {
    if (options_.remove_line) options_.remove_line(line);
    return;
  }
  // Back after the nearest ticked line before it, so the list keeps its order.
  QString after;
  // Scans upward for the nearest ticked row. E.g. ticking row 3 while row 2 is unticked and row 1
  // ticked gives after = row 1's line; with none above, "" puts it first.
  for (int r = source_row - 1; r >= 0 && after.isEmpty(); --r)
    if (model_->At(r).ticked) after = Q(model_->At(r).check.line);
  if (options_.insert_line) options_.insert_line(line, after);
}

void CheckWindow::EditTitle(int source_row, const QString& title) {
  const ProductCheck& old = model_->At(source_row).check;
  // The same data file with the new title.
  const std::string line = PendingLineWithTitle(SplitPendingLine(old.line, true).path, title.toStdString());
  // Only a ticked row's line is in the pending list, so an unticked row changes only in the table.
  // If the line is gone from the list, the row is left as it was.
  if (options_.replace_line && model_->At(source_row).ticked && !options_.replace_line(Q(old.line), Q(line))) {
    if (options_.message) options_.message(this, QStringLiteral("待上传列表中已没有这一行,标题没有修改"));
    return;
  }
  // Checked again on this thread: one data file, no picture fetched.
  ProductCheck again = checker_ ? checker_->Check(old.row, line) : old;
  again.line = line;
  // The check again fetches no pictures, so a Send keeps the settled state it had. A bad-picture
  // refusal found earlier also stands, since the picture has not changed.
  if (again.verdict == CheckVerdict::Send && old.settled) {
    again.settled = true;
    if (old.verdict == CheckVerdict::CannotSend && old.reason.starts_with(kCheckBadPicture)) {
      again.verdict = old.verdict;
      again.reason = old.reason;
    }
  }
  model_->Replace(source_row, std::move(again));
}

void CheckWindow::WantThumbnail(int source_row) {
  // The address is taken now, when the row asks for it.
  wanted_.push_back({source_row, model_->At(source_row).check.main_picture});
  // While a batch runs, its done callback starts the next, which takes this request.
  if (!thumbnails_.Running()) MakeThumbnails();
}

void CheckWindow::MakeThumbnails() {
  if (wanted_.empty()) return;
  // After the move, the vector is cleared so it is empty for sure before new requests come in.
  std::vector<Wanted> batch = std::move(wanted_);
  wanted_.clear();
  // Before the run's processors arrive, the thumbnails use default processing.
  auto processors = processors_ ? processors_ : std::make_shared<const PictureProcessors>();
  thumbnails_.Start(
      [this, batch = std::move(batch), processors, cache = options_.cache](const gui::RunBridge::Context& context) {
        for (const Wanted& wanted : batch) {
          // The stop is checked before each picture, so a stop ends the batch after the picture in
          // hand.
          if (context.stop().stop_requested()) return;
          // The check kept what it fetched; a file is read, and a picture the
          // cache let go is fetched once more.
          const PictureCache::Bytes kept = cache ? cache->Find(wanted.address) : nullptr;
          // A cached copy avoids fetching again; a miss fetches the picture, which the stop can
          // cut short.
          std::string bytes = kept ? *kept : FetchPictureBytes(wanted.address, context.stop());
          const SentThumbnail made = MainPictureThumbnail(std::move(bytes), *processors, kThumbnailSide);
          const QString note = made.image.isNull() ? QStringLiteral("主图无法读取")
                                                   : QStringLiteral("上传时 %1×%2").arg(made.sent_width).arg(made.sent_height);
          // The row number is from the time of the request; SetThumbnail ignores one outside the
          // table.
          context.Post([this, row = wanted.row, image = made.image, note] {
            model_->SetThumbnail(row, image.isNull() ? QPixmap() : QPixmap::fromImage(image), note);
          });
        }
      },
      [this] { MakeThumbnails(); });
}

bool CheckWindow::ExportCsv(const QString& file) {
  std::vector<ProductCheck> rows;
  // Follows the proxy, so the file has the rows shown, in the order shown.
  for (int r = 0; r < filter_->rowCount(); ++r)
    rows.push_back(model_->At(filter_->mapToSource(filter_->index(r, 0)).row()).check);
  return platform::WriteWholeFile(platform::ToPath(file.toStdString()), CheckCsv(rows));
}

void CheckWindow::Export() {
  const QString file =
      options_.choose_csv_file
          ? options_.choose_csv_file(this)
          : QFileDialog::getSaveFileName(this, QStringLiteral("导出检查结果"), QStringLiteral("检查结果.csv"),
                                         QStringLiteral("CSV 文件 (*.csv)"));
  if (file.isEmpty()) return;
  const bool written = ExportCsv(file);
  // The count given is that of the rows shown, as written.
  const QString text = written ? QStringLiteral("已导出 %1 行到 %2").arg(filter_->rowCount()).arg(file)
                               : QStringLiteral("无法写入文件: %1").arg(file);
  if (options_.message) options_.message(this, text);
  else QMessageBox::information(this, QStringLiteral("导出CSV"), text);
}

void CheckWindow::closeEvent(QCloseEvent* event) {
  // Closed, the check stops fetching; what it found stays for the next opening.
  StopCheck();
  wanted_.clear();
  thumbnails_.Stop();
  model_->ForgetAskedThumbnails();
  QDialog::closeEvent(event);
}

}  // namespace qorvalin::pinduoduo
