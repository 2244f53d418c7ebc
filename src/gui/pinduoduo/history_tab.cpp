/*
 * Builds the upload-record tab: date, outcome and text filters over a paged table, a batch picker
 * with a retry button, a status line and a daily bar chart. Every filter change restarts one 250
 * ms timer, whose ApplyFilter reads the controls into a RecordFilter. ApplyFilter hands that
 * filter to HistoryModel and asks days_ for the per-day counts behind the chart. Refresh, run each
 * time the tab is shown, also reloads the list of batches through side_queries_. The export and
 * the per-day query run as work on their own bridges and report back through posted or finishing
 * callbacks. Retry reads the chosen batch's failed lines and passes them on by signal.
 */
#include "gui/pinduoduo/history_tab.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

#include "gui/common/accessible.h"
#include "gui/common/control_factory.h"
#include "gui/common/qt_text.h"
#include "gui/pinduoduo/control_settings.h"
#include "gui/pinduoduo/history_model.h"
#include "history/csv_export.h"
#include "platform/file_io.h"

namespace qorvalin::pinduoduo {
namespace {

using history::RecordState;

using gui::Q;

// The outcome combo's items and the records each one covers: the uploads'
// records by state, or the store actions' ("店铺操作", every outcome).
struct Outcome {
  // Text of the combo item, in UTF-8.
  const char* caption;
  // The record states the filter keeps for this item; the item's position in Outcomes() is the
  // combo index that selects it.
  std::vector<RecordState> states;
  history::RecordKind kind = history::RecordKind::Uploads;
};
// Built once on first use and shared by the combo and ReadFilter, so item order and filter
// contents cannot drift apart.
const std::vector<Outcome>& Outcomes() {
  static const std::vector<Outcome> outcomes = {
      {"全部", {}},
      {"成功", {RecordState::Succeeded}},
      {"失败", {RecordState::Failed}},
      {"跳过", {RecordState::Skipped}},
      {"结果未确认", {RecordState::Unconfirmed, RecordState::Submitting}},
      {"中断", {RecordState::Interrupted}},
      {"店铺操作", {}, history::RecordKind::StoreActions},
  };
  return outcomes;
}

// Local midnight of the day, in milliseconds since the epoch.
std::int64_t StartOfDayMs(const QDate& day) { return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch(); }

}  // namespace

HistoryTab::HistoryTab(std::shared_ptr<history::UploadHistory> history, QWidget* parent)
    : QWidget(parent), history_(std::move(history)), side_queries_(this, {}), days_(this, {}), export_(this, {}) {
  gui::Named(this, "子夹_上传记录", QStringLiteral("上传记录"));
  const gui::ControlFactory make(this);

  // Opens on the last 30 days, ending today.
  from_ = gui::Named(new QDateEdit(QDate::currentDate().addDays(-30), this), "日期框_记录开始", QStringLiteral("开始日期"));
  to_ = gui::Named(new QDateEdit(QDate::currentDate(), this), "日期框_记录结束", QStringLiteral("结束日期"));
  for (QDateEdit* d : {from_, to_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  QStringList outcome_items;
  for (const Outcome& o : Outcomes()) outcome_items << QString::fromUtf8(o.caption);
  // Starts on item 0, "全部".
  outcome_ = make.Combo("组合框_记录结果", outcome_items, 0, QStringLiteral("结果"));
  text_ = make.Edit("编辑框_记录搜索", QString(), QStringLiteral("搜索标题或文件"));
  text_->setPlaceholderText(QStringLiteral("搜索标题或文件"));
  auto* export_button = make.Button("按钮_导出记录", QStringLiteral("导出CSV"));
  // Index -1: nothing is selected until Refresh fills the batches in.
  runs_ = make.Combo("组合框_上传批次", QStringList(), -1, QStringLiteral("上传批次"));
  auto* retry = make.Button("按钮_重试失败商品", QStringLiteral("重试失败商品"));
  status_ = make.Label("标签_记录状态", QString());
  gui::MakeStatusLabel(status_);
  // The filters start from today each time the window opens: kept in the
  // window's settings, the dates would hold the day the window last closed.
  for (QWidget* filter : std::initializer_list<QWidget*>{from_, to_, outcome_, text_, runs_})
    filter->setProperty(kNotSavedProperty, true);

  auto* filters = new QHBoxLayout;
  filters->addWidget(make.Label("标签_记录日期", QStringLiteral("日期"), from_));
  filters->addWidget(from_);
  filters->addWidget(make.Text(QStringLiteral("-")));
  filters->addWidget(to_);
  filters->addWidget(make.Label("标签_记录结果", QStringLiteral("结果"), outcome_));
  filters->addWidget(outcome_);
  filters->addWidget(text_, 1);
  filters->addWidget(export_button);
  auto* retry_row = new QHBoxLayout;
  retry_row->addWidget(make.Label("标签_上传批次", QStringLiteral("上传批次"), runs_));
  retry_row->addWidget(runs_, 1);
  retry_row->addWidget(retry);
  retry_row->addWidget(status_, 1);

  // The model shares the same history as the tab.
  model_ = new HistoryModel(history_, this);
  view_ = gui::Named(new QTableView(this), "超级列表框_上传记录", QStringLiteral("上传记录"));
  view_->setModel(model_);
  view_->verticalHeader()->hide();
  // Fixed row heights, so the view need not measure rows whose pages are not read yet.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->setTabKeyNavigation(false);
  view_->horizontalHeader()->setStretchLastSection(true);

  chart_ = gui::Named(new QChartView(this), "图表_每日上传", QStringLiteral("每日上传商品数"));
  chart_->setMinimumHeight(160);
  chart_->chart()->setTitle(QStringLiteral("每日上传商品数"));
  chart_->chart()->legend()->setAlignment(Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(filters);
  layout->addLayout(retry_row);
  layout->addWidget(view_, 3);
  layout->addWidget(chart_, 1);

  // Debounce: each change restarts the timer, so a burst of edits such as typing a word runs
  // ApplyFilter once, 250 ms after the last change.
  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(250);
  connect(debounce_, &QTimer::timeout, this, &HistoryTab::ApplyFilter);
  auto later = [this] { debounce_->start(); };
  connect(from_, &QDateEdit::dateChanged, this, later);
  connect(to_, &QDateEdit::dateChanged, this, later);
  connect(outcome_, &QComboBox::currentIndexChanged, this, later);
  connect(text_, &QLineEdit::textChanged, this, later);
  connect(export_button, &QPushButton::clicked, this, &HistoryTab::ExportCsv);
  connect(retry, &QPushButton::clicked, this, &HistoryTab::RetryFailed);
  connect(model_, &HistoryModel::counted, this, [this](qint64 n) {
    // A problem reported by the history takes the place of the count on the status line.
    const std::string problem = history_ ? history_->ProblemMessage() : std::string("上传记录不可用");
    gui::SetStatus(status_, problem.empty() ? QStringLiteral("共%1条记录").arg(n) : Q(problem));
  });
}

HistoryTab::~HistoryTab() = default;

void HistoryTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Rereads the batches and records each time the tab appears, so a run that ended while the tab
  // was hidden is shown.
  Refresh();
}

history::RecordFilter HistoryTab::ReadFilter() const {
  history::RecordFilter f;
  QDate from = from_->date(), to = to_->date();
  // A reversed range is swapped rather than left empty.
  if (to < from) std::swap(from, to);
  f.from_ms = StartOfDayMs(from);
  // The end bound is midnight after the last day, so that whole day is included; with both dates
  // on the same day the range spans exactly that one day.
  f.to_ms = StartOfDayMs(to.addDays(1));
  // An empty combo gives -1, which the clamp turns into item 0.
  const int outcome = std::clamp(outcome_->currentIndex(), 0, static_cast<int>(Outcomes().size()) - 1);
  f.states = Outcomes()[static_cast<std::size_t>(outcome)].states;
  f.kind = Outcomes()[static_cast<std::size_t>(outcome)].kind;
  // Leading and trailing spaces do not take part in the search.
  f.text = text_->text().trimmed().toStdString();
  return f;
}

void HistoryTab::Refresh() {
  // The filter is applied at once here, so the timer's delay is not waited for.
  ApplyFilter();
  side_queries_.Start(
      [this, history = history_](const gui::RunBridge::Context& run) {
        // Without a history nothing is posted and the batch list keeps what it had.
        if (!history) return;
        // The 200 most recent batches, as the history's Runs returns them.
        auto runs = history->Runs(200);
        run.Post([this, runs = std::move(runs)] {
          // Noted before clear(), which would drop the selection. With nothing selected this is 0.
          const qint64 chosen = runs_->currentData().toLongLong();
          runs_->clear();
          for (const history::RunSummary& r : runs) {
            const QString when = QDateTime::fromMSecsSinceEpoch(r.started_ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            runs_->addItem(QStringLiteral("%1 %2 成功%3 失败%4").arg(when, Q(r.store)).arg(r.succeeded).arg(r.failed),
                           QVariant::fromValue<qint64>(r.id));
          }
          const int at = runs_->findData(QVariant::fromValue<qint64>(chosen));
          // Keeps the same batch selected by id across a refresh; a batch that is gone falls back
          // to the first item.
          runs_->setCurrentIndex(at >= 0 ? at : 0);
        });
      },
      {});
}

void HistoryTab::ApplyFilter() {
  const history::RecordFilter filter = ReadFilter();
  model_->SetFilter(filter);
  // The chart uses the same filter as the list, so both describe the same records.
  days_.Start(
      [this, history = history_, filter](const gui::RunBridge::Context& run) {
        if (!history) return;
        auto days = history->ProductsPerDay(filter);
        // The kind travels with the counts, so the chart title matches the records counted.
        run.Post([this, days = std::move(days), kind = filter.kind] { ShowDays(days, kind); });
      },
      {});
}

void HistoryTab::ShowDays(const std::vector<history::DayCount>& days, history::RecordKind kind) {
  QChart* chart = chart_->chart();
  chart->setTitle(kind == history::RecordKind::StoreActions ? QStringLiteral("每日店铺操作商品数")
                                                            : QStringLiteral("每日上传商品数"));
  // Old series and axes are removed first; otherwise each refresh would pile up another set of
  // axes on the chart.
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) chart->removeAxis(axis);
  auto* succeeded = new QBarSet(QStringLiteral("成功"));
  auto* failed = new QBarSet(QStringLiteral("失败"));
  QStringList labels;
  // Oldest day on the left; at most the last 60 days keep the bars readable.
  const std::size_t first = days.size() > 60 ? days.size() - 60 : 0;
  std::vector<history::DayCount> shown(days.begin() + static_cast<std::ptrdiff_t>(first), days.end());
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  qint64 top = 0;
  for (const history::DayCount& d : shown) {
    // Drops the first five characters of each day's text to keep the labels short.
    labels << Q(d.day).mid(5);
    *succeeded << static_cast<qreal>(d.succeeded);
    *failed << static_cast<qreal>(d.failed);
    // One scale for both bar sets: the highest success or failure count of any shown day.
    top = std::max<qint64>({top, d.succeeded, d.failed});
  }
  auto* series = new QBarSeries;
  series->append(succeeded);
  series->append(failed);
  chart->addSeries(series);
  auto* x = new QBarCategoryAxis;
  x->append(labels);
  auto* y = new QValueAxis;
  // At least 1, so a chart with no days or only zero counts still has a non-empty range.
  y->setRange(0, static_cast<qreal>(std::max<qint64>(top, 1)));
  // Whole numbers on the axis, since the values are counts.
  y->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
}

void HistoryTab::ExportCsv() {
  // One export at a time: a second would end the first for the window, which
  // would then say it failed while it still wrote its file.
  if (export_.Running()) return;
  // A chooser set through SetFileChooser answers instead of the save dialog.
  const QString file = choose_file_ ? choose_file_(this)
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("导出上传记录"),
                                                                   QStringLiteral("上传记录.csv"),
                                                                   QStringLiteral("CSV (*.csv)"));
  // An empty name means the dialog was cancelled; no export starts and the status line is left as
  // it was.
  if (file.isEmpty() || !history_) return;
  gui::SetStatus(status_, QStringLiteral("正在导出..."));
  // Reads the filter the controls show at this moment, even one still waiting for the debounce
  // timer.
  const history::RecordFilter filter = ReadFilter();
  // Shared between the work and the finish callback: the work writes the result, the finish
  // callback reads it.
  auto ok = std::make_shared<bool>(false);
  export_.Start(
      [history = history_, filter, path = platform::ToPath(file.toStdString()), ok](const gui::RunBridge::Context&) {
        *ok = history::ExportCsv(*history, filter, path);
      },
      [this, ok, file] {
        // Reports the outcome and names the file either way.
        gui::SetStatus(status_, *ok ? QStringLiteral("已导出到 %1").arg(file) : QStringLiteral("导出失败,无法写入 %1").arg(file));
        emit exported(*ok);
      });
}

void HistoryTab::RetryFailed() {
  // Needs a selected batch; with the combo empty or nothing chosen, nothing happens.
  if (!history_ || runs_->currentIndex() < 0) return;
  const std::int64_t run = runs_->currentData().toLongLong();
  QStringList lines;
  // Read directly on this thread, not through a bridge.
  for (const std::string& line : history_->FailedLines(run)) lines << Q(line);
  gui::SetStatus(status_, lines.isEmpty() ? QStringLiteral("该批次没有失败商品")
                                          : QStringLiteral("已将%1个失败商品放回待上传列表").arg(lines.size()));
  // Signalled only when there is something to retry; the status text says what was sent on.
  if (!lines.isEmpty()) emit retryRequested(lines);
}

}  // namespace qorvalin::pinduoduo
