/*
 * Tests for the store goods-management widget, run against the shared sandbox store: listing
 * goods, the on-sale, off-sale and delete batches, pasting and exporting addresses, the duplicate
 * finder, and keyboard and accessibility access to the list. Each test gets a fresh widget with
 * the sandbox cookie, a temporary desktop folder and zero pacing, shown on screen. Helpers find
 * controls by object name and pump the event loop until a condition holds. They also click a run
 * button until its idle caption returns, trigger list-menu items by caption, and answer modal
 * dialogs from a timer. A test usually seeds the sandbox goods, acts through the widget's
 * controls, then reads model cells by row and column and the sandbox's request log or recorded
 * batches.
 */
#include "gui/pinduoduo/goods_manage_widget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QKeyEvent>
#include <QTreeView>

#include <functional>
#include <set>

#include "history/upload_history.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/spoken_text.h"

namespace qorvalin::pinduoduo {
namespace {

using testing::Sandbox;

// Object names and captions here are UTF-8 literals; this turns them into QString for findChild
// and for comparisons.
QString U(const char* text) { return QString::fromUtf8(text); }

class GoodsManageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test shares the one sandbox, so its store is reset before the widget is built, and no
    // goods or scripted answers carry over from the test before.
    sandbox_ = &Sandbox::Shared();
    testing::ResetPinduoduoStore();
    widget_ = std::make_unique<GoodsManageWidget>([] { return std::string(testing::kStoreCookie); },
                                                  std::filesystem::path(desktop_.path().toStdString()));
    // Zero pacing lets batches and page requests follow each other without a wait; the stop test
    // raises it to 30 seconds so that the next page is held back.
    widget_->SetPacing(std::chrono::milliseconds(0));
    widget_->resize(867, 520);
    // Shown, so that the keyboard, menu and focus tests below have a visible window to act on.
    widget_->show();
  }

  template <typename T>
  T* Find(const char* name) {
    // A missing control fails the test without stopping it and gives back null, so callers that
    // dereference the result at once check it with ASSERT first.
    auto* w = widget_->findChild<T*>(U(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // The model is read from the view on each call, so every helper sees the model the view holds at
  // that moment.
  QAbstractItemModel* Model() { return Find<QTreeView>("超级列表框_店铺管理_批量操作")->model(); }
  QString Cell(int row, int column) { return Model()->index(row, column).data().toString(); }

  // Polls `done` while processing events in slices of up to 20 ms, so queued slots, timers and
  // sandbox replies are delivered. It gives false once `timeout_ms` has passed with the condition
  // still unmet.
  static bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > timeout_ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  // Clicks a run button and waits until its caption shows the idle text again.
  void RunToEnd(const char* button, const char* idle) {
    auto* b = Find<QPushButton>(button);
    b->click();
    // The caption changes as soon as the click returns, so a run that never started fails here
    // rather than passing on the idle text.
    EXPECT_NE(b->text(), U(idle));
    EXPECT_EQ(test::SpokenName(b), b->text());  // an assistive tool reads the busy caption too
    // The run counts as ended only once the idle caption is back and no pasted rows are still
    // being appended.
    EXPECT_TRUE(WaitFor([&] { return b->text() == U(idle) && !widget_->AppendPending(); }));
    EXPECT_EQ(test::SpokenName(b), b->text());
  }

  void TriggerMenu(const char* item) {
    auto* menu = Find<QMenu>("超级列表框操作");
    // The action is triggered directly without opening the menu. Only the first item with that
    // caption fires.
    for (QAction* a : menu->actions())
      if (a->text() == U(item)) return a->trigger();
    // A caption that matches no item fails the test without stopping it.
    ADD_FAILURE() << "no menu item " << item;
  }

  // Answers the modal dialogs that come up, one handler per dialog, in order.
  void AnswerDialogs(std::vector<std::function<void(QWidget*)>> handlers) {
    // Parented to the widget, so the timer goes with it even if fewer dialogs come than there are
    // handlers. It must be set up before the call that opens the first dialog, because a modal
    // dialog blocks that call until it closes.
    auto* timer = new QTimer(widget_.get());
    // The dialog already answered is held by a guarded pointer: the next dialog
    // may be built at the address of the one just destroyed.
    auto state = std::make_shared<std::pair<std::size_t, QPointer<QWidget>>>(0, nullptr);
    // The handlers are copied into the slot, so they outlive this call; `state` holds the index of
    // the next handler and the dialog last handled.
    QObject::connect(timer, &QTimer::timeout, [timer, state, handlers] {
      QWidget* modal = QApplication::activeModalWidget();
      // The dialog just answered can still be the active modal widget until its exec returns;
      // skipping it keeps one handler from running twice on the same dialog.
      if (!modal || modal == state->second.data()) return;
      state->second = modal;
      handlers[state->first++](modal);
      // After the last handler the timer deletes itself, so later dialogs in the test are left
      // alone.
      if (state->first == handlers.size()) timer->deleteLater();
    });
    timer->start(20);
  }

  static void Screenshot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("QV_TEST_OUTPUT");
    // Screenshots are only written when QV_TEST_OUTPUT names a folder; otherwise the call does
    // nothing.
    if (folder.isEmpty()) return;
    std::filesystem::create_directories(folder.toStdString());
    widget->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }

  Sandbox* sandbox_ = nullptr;
  QTemporaryDir desktop_;
  std::unique_ptr<GoodsManageWidget> widget_;
};

// Goods i get id 3000+i and group price 990+i. The list shows that price divided by a hundred:
// goods 1 has 991, shown as "9.91" in column 3.
std::vector<testing::SandboxGoods> Store(int count) {
  std::vector<testing::SandboxGoods> goods;
  for (int i = 1; i <= count; ++i)
    goods.push_back({.id = 3000 + i, .name = "店铺商品" + std::to_string(i), .group_price = 990 + i, .sold = i});
  return goods;
}

// Every button's accessible name matches its caption. The two buttons that are not yet offered are
// disabled and carry a tooltip saying so. The line edits start with their default texts and all
// have an accessible name.
TEST_F(GoodsManageWindowTest, EveryControlWithItsCaptionAndInitialText) {
  struct Text {
    const char* name;
    const char* text;
  };
  for (const Text& t : {Text{"按钮_本店商品获取_开始获取_拼多多", "获取商品列表"}, Text{"按钮_批量上架_拼多多", "一键上架"},
                        Text{"按钮_批量下架", "一键下架"}, Text{"按钮_批量删除", "一键删除"},
                        Text{"按钮_开始排查", "开始排查"}, Text{"按钮_勾选重复项", "勾选重复项"},
                        Text{"按钮_设置为公益宝贝", "设置为公益宝贝"},
                        Text{"按钮_手动设置说明", "点我查看如何手动设置"}}) {
    auto* b = Find<QPushButton>(t.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), U(t.text));
    EXPECT_EQ(b->accessibleName(), U(t.text));
  }
  for (const char* available : {"按钮_批量上架_拼多多", "按钮_批量下架", "按钮_批量删除"})
    EXPECT_TRUE(Find<QPushButton>(available)->isEnabled()) << available;
  for (const char* unavailable : {"按钮_设置为公益宝贝", "按钮_手动设置说明"}) {
    EXPECT_FALSE(Find<QPushButton>(unavailable)->isEnabled());
    EXPECT_EQ(Find<QPushButton>(unavailable)->toolTip(), U("该功能暂未开放"));
  }
  for (const Text& t : {Text{"编辑框_店铺商品获取页数", "10"}, Text{"编辑框_搜索关键词", ""}, Text{"编辑框_搜索最低价", "0"},
                        Text{"编辑框_搜索最高价", "99999"}, Text{"编辑框_搜索销量", "0"}, Text{"编辑框_搜索商家编码", ""},
                        Text{"编辑框_排查关键词", ""}}) {
    auto* e = Find<QLineEdit>(t.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), U(t.text));
    EXPECT_FALSE(e->accessibleName().isEmpty());
  }
  auto* state = Find<QComboBox>("组合框_本店商品获取_商品位置");
  ASSERT_EQ(state->count(), 3);
  EXPECT_EQ(state->itemText(1), U("出售中"));
  EXPECT_EQ(Find<QComboBox>("组合框_排查商品位置")->itemText(1), U("仓库中"));
  EXPECT_EQ(Find<QCheckBox>("选择框_店铺管理获取商品_过滤创建时间")->text(), U("创建时间"));
  EXPECT_EQ(Find<QCheckBox>("选择框_标题相同")->text(), U("标题相同"));
  EXPECT_EQ(Find<QCheckBox>("选择框_主图相同")->text(), U("主图相同"));
  EXPECT_NE(Find<QDateTimeEdit>("日期框_商品获取_最低创建时间"), nullptr);
  EXPECT_NE(Find<QDateTimeEdit>("日期框_商品获取_最高创建时间"), nullptr);
  EXPECT_EQ(Find<QLabel>("标签_获取进度")->text(), U("获取进度."));
  EXPECT_TRUE(Find<QLabel>("标签_排查说明")->text().startsWith(U("本功能仅显示重复商品")));
  auto* tabs = Find<QTabWidget>("选择夹_商品管理");
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), U("商品获取及上下架"));
  EXPECT_EQ(tabs->tabText(1), U("重复商品清理"));
  EXPECT_EQ(tabs->tabText(2), U("引流设置"));
  auto* model = Model();
  // Of the 16 columns, the tests use column 0 for the number and tick, 1 for the address, 2 for
  // the name, 3 for the price, 6 for the created time, 7 for the state, 8 for the result and
  // group, and 9 for the goods id.
  ASSERT_EQ(model->columnCount(), 16);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), U("序号"));
  EXPECT_EQ(model->headerData(8, Qt::Horizontal).toString(), U("处理结果"));
  EXPECT_EQ(model->headerData(15, Qt::Horizontal).toString(), U("主图地址"));
  QStringList items;
  for (QAction* a : Find<QMenu>("超级列表框操作")->actions()) items << a->text();
  // The list's context menu holds exactly these four items, in this order.
  EXPECT_EQ(items, (QStringList{U("粘贴网址到列表"), U("打开网页"), U("导出地址"), U("清空列表")}));
  Screenshot(widget_.get(), "goods_manage_empty");
}

TEST_F(GoodsManageWindowTest, QueryFillsTheListAndOnSaleMarksTheTickedRows) {
  testing::SetStoreGoods(Store(250));
  // A limit of five pages is more than 250 goods need, so every goods is listed and the rows run
  // from 1 to 250.
  Find<QLineEdit>("编辑框_店铺商品获取页数")->setText("5");
  RunToEnd("按钮_本店商品获取_开始获取_拼多多", "获取商品列表");
  auto* model = Model();
  ASSERT_EQ(model->rowCount(), 250);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(249, 0), "250");
  EXPECT_EQ(Cell(0, 2), U("店铺商品1"));
  EXPECT_EQ(Cell(0, 3), "9.91");
  EXPECT_EQ(Cell(0, 9), "3001");
  EXPECT_EQ(Cell(0, 6), "2021-01-01 08:00:00");
  EXPECT_TRUE(Cell(0, 1).endsWith("/goods.html?goods_id=3001"));
  Screenshot(widget_.get(), "goods_manage_listed");

  // 25 ticked rows: batches of 20 and 5; the second one is refused.
  testing::ScriptOnSaleAnswers({std::string(testing::kOnSaleSuccess), std::string(testing::kOnSaleRefused)});
  // Ticking rows 10 to 34 ticks goods 3011 to 3035: 25 goods, sent as a batch of 20 and a batch of
  // 5.
  for (int row = 10; row < 35; ++row) model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
  RunToEnd("按钮_批量上架_拼多多", "一键上架");
  auto batches = testing::OnSaleBatches();
  // The first scripted answer (success) goes to the first batch and the refusal to the second.
  // Rows 10 to 29 therefore read done, and rows 30 to 34 read the refusal text.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 20u);
  EXPECT_EQ(batches[0].front(), "3011");
  EXPECT_EQ(batches[1].size(), 5u);
  // Rows 9 and 35 were not ticked, so they keep an empty result.
  EXPECT_EQ(Cell(9, 8), "");
  EXPECT_EQ(Cell(10, 8), U("处理完成"));
  EXPECT_EQ(Cell(29, 8), U("处理完成"));
  EXPECT_EQ(Cell(30, 8), U("商品存在违规,不允许上架"));
  EXPECT_EQ(Cell(35, 8), "");
}

TEST_F(GoodsManageWindowTest, StopKeepsTheRowsAndAsksNoMore) {
  testing::SetStoreGoods(Store(300));
  // With 30 seconds between page requests, the second page is still waiting when the stop is
  // clicked.
  widget_->SetPacing(std::chrono::seconds(30));
  auto* button = Find<QPushButton>("按钮_本店商品获取_开始获取_拼多多");
  button->click();
  ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() == 100; }));
  // The second click on the same button stops the query, and the caption is back at once.
  button->click();
  EXPECT_EQ(button->text(), U("获取商品列表"));
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(Model()->rowCount(), 100);
  // A single logged request means the waiting second page was never asked for, even after 300 ms
  // of events.
  EXPECT_EQ(sandbox_->Requests().size(), 1u);
  // A page count that is no number clears the list and asks nothing.
  sandbox_->ClearLog();
  // A page count that is not a number still clears the rows, and the query ends without any
  // request.
  Find<QLineEdit>("编辑框_店铺商品获取页数")->setText("abc");
  RunToEnd("按钮_本店商品获取_开始获取_拼多多", "获取商品列表");
  EXPECT_EQ(Model()->rowCount(), 0);
  EXPECT_TRUE(sandbox_->Requests().empty());
}

TEST_F(GoodsManageWindowTest, PasteExportAndClear) {
  // CRLF line ends with a trailing newline give two rows. The second paste, with LF ends and no
  // trailing newline, adds eight, and no empty row comes from a final line end.
  QApplication::clipboard()->setText("https://m.example/goods.html?goods_id=1\r\nhttps://m.example/goods.html?goods_id=2\r\n");
  TriggerMenu("粘贴网址到列表");
  // The desktop's own clipboard ends lines with LF alone.
  QApplication::clipboard()->setText(
      "https://m.example/goods.html?goods_id=3\nhttps://m.example/goods.html?goods_id=4\n"
      "https://m.example/goods.html?goods_id=5\nhttps://m.example/goods.html?goods_id=6\n"
      "https://m.example/goods.html?goods_id=7\nhttps://m.example/goods.html?goods_id=8\n"
      "https://m.example/goods.html?goods_id=9\nhttps://m.example/goods.html?goods_id=10");
  TriggerMenu("粘贴网址到列表");
  // Pasted rows are appended over later event-loop turns, so the count is only read once no append
  // is pending.
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending(); }));
  ASSERT_EQ(Model()->rowCount(), 10);
  EXPECT_EQ(Cell(2, 0), "3");
  EXPECT_EQ(Cell(2, 1), "https://m.example/goods.html?goods_id=3");

  const QString chosen = desktop_.filePath(U("地址"));
  QString message;
  // The split-count input dialog and then the message box come up modally during the export. Their
  // handlers are queued first: three parts are chosen, and the message text is kept for the check
  // below.
  AnswerDialogs({[](QWidget* w) {
                   auto* input = qobject_cast<QInputDialog*>(w);
                   ASSERT_NE(input, nullptr);
                   EXPECT_EQ(input->windowTitle(), U("分割份数"));
                   EXPECT_EQ(input->labelText(), U("请输入要分割的份数"));
                   EXPECT_EQ(input->intValue(), 1);
                   input->setIntValue(3);
                   input->accept();
                 },
                 [&message](QWidget* w) {
                   auto* box = qobject_cast<QMessageBox*>(w);
                   ASSERT_NE(box, nullptr);
                   message = box->text();
                   box->accept();
                 }});
  QString offered_folder;
  // The chooser is replaced so that no native save dialog opens; it records the folder it is
  // offered and returns a fixed base name.
  widget_->SetExportFileChooser([&](QWidget*, const QString& folder) {
    offered_folder = folder;
    return chosen;
  });
  TriggerMenu("导出地址");
  EXPECT_EQ(offered_folder, desktop_.path()) << "the save dialog opens on the desktop folder";
  EXPECT_EQ(message, U("商品地址导出成功!"));
  // Each part goes to the base name plus its number plus ".txt", one address per line, every line
  // ending in CRLF. Ten addresses in three parts leave the last four (7 to 10) in part three.
  auto third = platform::ReadWholeFile(platform::ToPath((chosen + "3.txt").toStdString()));
  ASSERT_TRUE(third);
  EXPECT_EQ(*third,
            "https://m.example/goods.html?goods_id=7\r\nhttps://m.example/goods.html?goods_id=8\r\n"
            "https://m.example/goods.html?goods_id=9\r\nhttps://m.example/goods.html?goods_id=10\r\n");
  EXPECT_TRUE(platform::ReadWholeFile(platform::ToPath((chosen + "1.txt").toStdString())));

  TriggerMenu("清空列表");
  EXPECT_EQ(Model()->rowCount(), 0);
}

// A paste of 10000 addresses becomes rows slice by slice: an event queued
// right after the paste runs while rows are still coming, and every address
// arrives once, in the order pasted, before those of a later paste.
TEST_F(GoodsManageWindowTest, ALongPasteLeavesTheWindowAnsweringAndKeepsItsOrder) {
  // Odd lines end in LF and even lines in CRLF, so one paste mixes both kinds of line end.
  constexpr int kCount = 10000;
  QString text;
  for (int i = 1; i <= kCount; ++i)
    text += QStringLiteral("https://m.example/goods.html?goods_id=%1%2").arg(i).arg(i % 2 ? "\n" : "\r\n");
  QApplication::clipboard()->setText(text);
  TriggerMenu("粘贴网址到列表");
  int rows_when_answered = -1;
  // Queued right after the first paste, this timer fires at the next event-loop turn. A row count
  // below 10000 then shows that the paste is inserting its rows in slices rather than all in one
  // go.
  QTimer::singleShot(0, widget_.get(), [&] { rows_when_answered = Model()->rowCount(); });
  QApplication::clipboard()->setText("later-1\r\nlater-2");
  // This second paste starts while the first is still pending, and its two rows must come after
  // all 10000.
  TriggerMenu("粘贴网址到列表");
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending(); }));
  EXPECT_GE(rows_when_answered, 0) << "the queued event did not run";
  EXPECT_LT(rows_when_answered, kCount) << "the queued event waited for the whole paste";
  ASSERT_EQ(Model()->rowCount(), kCount + 2);
  int misplaced = 0;
  for (int row = 0; row < kCount; ++row)
    if (Cell(row, 1) != QStringLiteral("https://m.example/goods.html?goods_id=%1").arg(row + 1)) ++misplaced;
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(Cell(kCount, 1), "later-1");
  EXPECT_EQ(Cell(kCount + 1, 1), "later-2");
}

TEST_F(GoodsManageWindowTest, FinderListsOnlyTwinsGroupedInAdjacentRows) {
  // The duplicate store holds goods 100001 to 100020, in which some pairs share a main picture and
  // some share a title.
  auto store = testing::MakeDuplicateStore(20);
  testing::SetStoreGoods(store.goods);
  Find<QCheckBox>("选择框_主图相同")->setChecked(true);
  Find<QCheckBox>("选择框_标题相同")->setChecked(true);
  Find<QTabWidget>("选择夹_商品管理")->setCurrentIndex(1);
  RunToEnd("按钮_开始排查", "开始排查");
  // Pictures: 4~5, 9~10, 14~15, 19~20; titles: 6~7, 13~14 (joins 14~15).
  auto* model = Model();
  ASSERT_EQ(model->rowCount(), 11);
  const char* ids[] = {"100004", "100005", "100006", "100007", "100009", "100010",
                       "100013", "100014", "100015", "100019", "100020"};
  const char* groups[] = {"1", "1", "2", "2", "3", "3", "4", "4", "4", "5", "5"};
  for (int row = 0; row < 11; ++row) {
    EXPECT_EQ(Cell(row, 9), ids[row]) << row;
    EXPECT_EQ(Cell(row, 8), groups[row]) << row;
    EXPECT_EQ(Cell(row, 0), QString::number(row + 1));
  }
  EXPECT_TRUE(Find<QLabel>("标签_获取进度")->text().startsWith(U("获取进度.排查完毕")));
  Screenshot(widget_.get(), "goods_manage_finder");
}

// The whole clean-up on one machine: find the twins, tick the extras, take
// them off sale, delete them, and the store holds one of each.
TEST_F(GoodsManageWindowTest, TheDuplicateCleanUpLeavesOneOfEach) {
  QTemporaryDir data;
  const auto history = history::UploadHistory::Open(std::filesystem::path(data.path().toStdString()) / "h.db");
  // With a history attached, every store action is recorded, and the count at the end checks those
  // records.
  widget_->SetHistory(history, "默认店铺");
  auto store = testing::MakeDuplicateStore(20);
  testing::SetStoreGoods(store.goods);
  Find<QCheckBox>("选择框_主图相同")->setChecked(true);
  Find<QTabWidget>("选择夹_商品管理")->setCurrentIndex(1);
  RunToEnd("按钮_开始排查", "开始排查");
  auto* model = Model();
  ASSERT_EQ(model->rowCount(), 11);
  EXPECT_TRUE(Find<QLabel>("标签_排查说明")->text().contains(U("勾选重复项")));

  // Groups 4~5, 6~7, 9~10, 13~14~15, 19~20: the earliest created of each stays unticked.
  Find<QPushButton>("按钮_勾选重复项")->click();
  const std::set<QString> extras = {"100005", "100007", "100010", "100014", "100015", "100020"};
  for (int row = 0; row < model->rowCount(); ++row)
    EXPECT_EQ(model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked, extras.contains(Cell(row, 9)))
        << Cell(row, 9).toStdString();
  EXPECT_TRUE(Find<QLabel>("标签_获取进度")->text().contains(U("已勾选6个重复商品")));
  widget_->resize(1280, 520);  // wide enough for the group numbers and the goods ids
  QApplication::processEvents();
  Screenshot(widget_.get(), "goods_manage_twins_ticked");

  Find<QTabWidget>("选择夹_商品管理")->setCurrentIndex(0);
  RunToEnd("按钮_批量下架", "一键下架");
  for (int row = 0; row < model->rowCount(); ++row) {
    const bool extra = extras.contains(Cell(row, 9));
    if (extra) EXPECT_EQ(Cell(row, 8), U("处理完成")) << row;
    EXPECT_EQ(Cell(row, 7), extra ? U("仓库中") : U("出售中")) << row;
    // Only the six extras are taken off sale. Both the list's state column and the sandbox store
    // agree, row by row.
    EXPECT_EQ(testing::GoodsOnSale(Cell(row, 9).toLongLong()), !extra) << row;
  }
  EXPECT_EQ(Find<QLabel>("标签_操作提示")->text(), U("一键下架结束: 处理完成 6 个"));

  QString asked;
  // The confirm hook stands in for the question dialog; it keeps the text it was asked and answers
  // yes.
  widget_->SetConfirm([&](QWidget*, const QString& question) {
    asked = question;
    return true;
  });
  RunToEnd("按钮_批量删除", "一键删除");
  EXPECT_EQ(asked, U("确定删除 6 个商品?删除后无法恢复"));
  for (int row = 0; row < model->rowCount(); ++row)
    if (extras.contains(Cell(row, 9))) EXPECT_EQ(Cell(row, 8), U("已删除")) << row;
  // Twenty goods less the six deleted leaves 14 in the store.
  EXPECT_EQ(testing::StoreGoodsNow().size(), 14u);

  // Asked again, the store has no twins left.
  Find<QTabWidget>("选择夹_商品管理")->setCurrentIndex(1);
  RunToEnd("按钮_开始排查", "开始排查");
  EXPECT_EQ(Model()->rowCount(), 0);
  EXPECT_TRUE(Find<QLabel>("标签_获取进度")->text().contains(U("共14个商品,发现0组重复商品")));
  history->Flush();
  // Twelve succeeded store-action records: six for taking the extras off sale and six for deleting
  // them.
  EXPECT_EQ(history->Count({.states = {history::RecordState::Succeeded}, .kind = history::RecordKind::StoreActions}),
            12);
}

// Nothing ticked sends nothing; a delete the seller declines sends nothing;
// goods the list knows are on sale are not offered for deleting.
TEST_F(GoodsManageWindowTest, StoreActionsAskBeforeTheyDeleteAndSendNothingUnasked) {
  testing::SetStoreGoods(Store(3));
  // Index 1 of the state box is on sale, so the listed rows are known to be on sale.
  Find<QComboBox>("组合框_本店商品获取_商品位置")->setCurrentIndex(1);
  RunToEnd("按钮_本店商品获取_开始获取_拼多多", "获取商品列表");
  ASSERT_EQ(Model()->rowCount(), 3);
  EXPECT_EQ(Cell(0, 7), U("出售中"));
  sandbox_->ClearLog();
  // With nothing ticked, the click only sets the hint and never starts a run, so the caption
  // stays.
  Find<QPushButton>("按钮_批量下架")->click();
  EXPECT_EQ(Find<QLabel>("标签_操作提示")->text(), U("请先勾选要操作的商品"));
  EXPECT_EQ(Find<QPushButton>("按钮_批量下架")->text(), U("一键下架"));

  // On sale as listed: marked without a question or a request.
  int questions = 0;
  // The comma expression counts the question, then answers no.
  widget_->SetConfirm([&](QWidget*, const QString&) { return ++questions, false; });
  Model()->setData(Model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  // A row the list knows is on sale is marked as needing to go off sale first, without any
  // question or request.
  RunToEnd("按钮_批量删除", "一键删除");
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(Cell(0, 8), U("请先下架"));
  // Pasted: state unknown, so the seller is asked; "No" sends nothing.
  QApplication::clipboard()->setText("https://m.example/goods.html?goods_id=3002\n");
  TriggerMenu("粘贴网址到列表");
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending() && Model()->rowCount() == 4; }));
  Model()->setData(Model()->index(3, 0), Qt::Checked, Qt::CheckStateRole);
  // A pasted row has no known state, so the seller is asked. The "no" answer ends the delete with
  // the caption unchanged and nothing sent.
  Find<QPushButton>("按钮_批量删除")->click();
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(Find<QPushButton>("按钮_批量删除")->text(), U("一键删除"));
  EXPECT_EQ(Cell(3, 8), "");
  EXPECT_TRUE(sandbox_->Requests().empty());
  EXPECT_TRUE(testing::ActionBatches(testing::SandboxAction::Delete).empty());
}

// A stop gives the caption back at once and sends no further batch, while
// the batch already sent still shows its answer in its rows.
TEST_F(GoodsManageWindowTest, AStoppedOffSaleStillShowsTheAnswerOfItsBatch) {
  testing::SetStoreGoods(Store(25));
  RunToEnd("按钮_本店商品获取_开始获取_拼多多", "获取商品列表");
  ASSERT_EQ(Model()->rowCount(), 25);
  for (int row = 0; row < 25; ++row) Model()->setData(Model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
  sandbox_->ClearLog();
  // Only the first off-sale batch is delayed, by 800 ms, so the stop lands while that batch is
  // still waiting for its answer.
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = ".*batchOffSale",
                      .delay = std::chrono::milliseconds(800), .times = 1});
  auto* button = Find<QPushButton>("按钮_批量下架");
  button->click();
  EXPECT_EQ(button->text(), U("停止下架"));
  // While one store action runs, the other action buttons are disabled.
  EXPECT_FALSE(Find<QPushButton>("按钮_批量删除")->isEnabled()) << "one action at a time";
  ASSERT_TRUE(WaitFor([&] { return !sandbox_->Requests().empty(); }));
  button->click();
  EXPECT_EQ(button->text(), U("一键下架"));
  EXPECT_TRUE(Find<QPushButton>("按钮_批量删除")->isEnabled());
  // The batch already sent still writes its answer into its rows 0 to 19 after the stop. Row 20
  // belongs to the second batch, which was never sent, so it stays empty.
  ASSERT_TRUE(WaitFor([&] { return Cell(19, 8) == U("处理完成"); }));
  ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("标签_操作提示")->text().startsWith(U("已停止一键下架")); }));
  EXPECT_EQ(Cell(20, 8), "");
  EXPECT_EQ(testing::ActionBatches(testing::SandboxAction::OffSale).size(), 1u);
  sandbox_->ClearFaults();
}

// Sends the press and the release straight to `target` through sendEvent, so no window focus is
// needed for the key to arrive.
void PressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

TEST_F(GoodsManageWindowTest, SpaceTicksARowAndTheMenuKeyOpensTheListMenu) {
  QApplication::clipboard()->setText("https://m.example/goods.html?goods_id=1\nhttps://m.example/goods.html?goods_id=2\n");
  TriggerMenu("粘贴网址到列表");
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending() && Model()->rowCount() == 2; }));
  auto* list = Find<QTreeView>("超级列表框_店铺管理_批量操作");
  list->setFocus();
  // The cursor on another cell of the row: Space still ticks the row's box.
  list->setCurrentIndex(Model()->index(1, 1));
  PressKey(list, Qt::Key_Space);
  EXPECT_EQ(Model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(Model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  PressKey(list, Qt::Key_Space);
  EXPECT_EQ(Model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

  auto* menu = Find<QMenu>("超级列表框操作");
  // The Menu key and Shift+F10 each open the list menu; it is hidden again before the next key is
  // tried.
  for (auto [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
    PressKey(list, key, modifiers);
    EXPECT_TRUE(WaitFor([&] { return menu->isVisible(); })) << key;
    menu->hide();
  }
}

// What an assistive tool meets in the store list: the rows' texts, the tick
// state, and a "toggle" action that ticks a row (not one that selects it).
TEST_F(GoodsManageWindowTest, AnAssistiveToolReadsAndTicksTheStoreList) {
  auto* list = Find<QTreeView>("超级列表框_店铺管理_批量操作");
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(iface, nullptr);
  QAccessibleTableInterface* table = iface->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Tree);
  EXPECT_EQ(iface->text(QAccessible::Name), U("店铺商品列表"));

  QApplication::clipboard()->setText("https://m.example/goods.html?goods_id=1\nhttps://m.example/goods.html?goods_id=2\n");
  TriggerMenu("粘贴网址到列表");
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending() && Model()->rowCount() == 2; }));
  const int columns = Model()->columnCount();
  ASSERT_EQ(table->rowCount(), 2);
  ASSERT_EQ(table->columnCount(), columns);
  // The header row, then the rows: the numbers the view's focus events use.
  EXPECT_EQ(iface->childCount(), 3 * columns);
  QAccessibleInterface* header = iface->child(1);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(header->text(QAccessible::Name), Model()->headerData(1, Qt::Horizontal).toString());

  QAccessibleInterface* address = table->cellAt(1, 1);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->text(QAccessible::Name), U("https://m.example/goods.html?goods_id=2"));
  // Cell (1, 1) is therefore child 2×columns + 1, in both directions.
  EXPECT_EQ(iface->child(2 * columns + 1), address);
  EXPECT_EQ(iface->indexOfChild(address), 2 * columns + 1);
  EXPECT_EQ(address->tableCellInterface()->rowIndex(), 1);
  EXPECT_FALSE(address->state().checkable);

  QAccessibleInterface* tick = table->cellAt(1, 0);
  ASSERT_NE(tick, nullptr);
  EXPECT_TRUE(tick->state().checkable);
  EXPECT_FALSE(tick->state().checked);
  // On a tick cell, the toggle action ticks the row through the model and selects nothing.
  QAccessibleActionInterface* action = tick->actionInterface();
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  action->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(Model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(Model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_FALSE(list->selectionModel()->hasSelection());
  // A listening tool is told of the changed data (the view tells it only when
  // one listens, so the test tells it here): the cell it holds stays.
  const QAccessible::Id tick_id = QAccessible::uniqueId(tick);
  // After a data change, the interface for the cell already handed out is kept under the same id,
  // and it now reports the tick.
  QAccessibleTableModelChangeEvent changed(list, QAccessibleTableModelChangeEvent::DataChanged);
  table->modelChange(&changed);
  ASSERT_EQ(QAccessible::accessibleInterface(tick_id), tick);
  EXPECT_TRUE(tick->state().checked);
  action->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(Model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

  // A cell without a box keeps the selecting toggle.
  address->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(table->isRowSelected(1));
  list->setCurrentIndex(Model()->index(0, 1));
  EXPECT_EQ(iface->focusChild(), table->cellAt(0, 1));

  // Rows added below: the cells held keep their rows.
  const QAccessible::Id address_id = QAccessible::uniqueId(address);
  QApplication::clipboard()->setText("https://m.example/goods.html?goods_id=3\n");
  TriggerMenu("粘贴网址到列表");
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending() && Model()->rowCount() == 3; }));
  // Rows inserted at 2 leave the cells held for rows 0 and 1 where they are, and the new row reads
  // its own address.
  QAccessibleTableModelChangeEvent inserted(list, QAccessibleTableModelChangeEvent::RowsInserted);
  inserted.setFirstRow(2);
  inserted.setLastRow(2);
  table->modelChange(&inserted);
  ASSERT_EQ(QAccessible::accessibleInterface(address_id), address);
  EXPECT_EQ(table->cellAt(1, 1), address);
  EXPECT_EQ(table->cellAt(2, 1)->text(QAccessible::Name), U("https://m.example/goods.html?goods_id=3"));

  // A list emptied and filled again, with nobody told: the cells of the rows
  // that left are gone, and the same place reads the new row.
  TriggerMenu("清空列表");
  ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() == 0; }));
  EXPECT_EQ(table->cellAt(0, 1), nullptr);
  QApplication::clipboard()->setText("later-1\nlater-2\n");
  TriggerMenu("粘贴网址到列表");
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending() && Model()->rowCount() == 2; }));
  ASSERT_NE(table->cellAt(1, 1), nullptr);
  EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Name), U("later-2"));
  EXPECT_EQ(QAccessible::accessibleInterface(address_id), nullptr);
}

// The same list read and ticked by a separate program over the desktop's
// accessibility bus. CTest runs it on a bus of its own
// (GoodsManageWindowTest.OnTheAccessibilityBus, which sets QV_ACCESSIBILITY_BUS);
// in the suite's offscreen run no bus listens and it is skipped.
TEST_F(GoodsManageWindowTest, AToolOnTheAccessibilityBusTicksARow) {
  // The test runs only where the QV_ACCESSIBILITY_BUS variable is set; without it, it is skipped.
  if (!qEnvironmentVariableIsSet("QV_ACCESSIBILITY_BUS")) GTEST_SKIP() << "no accessibility bus listens";
  // Qt's bridge finds the bus a moment after the program started.
  ASSERT_TRUE(WaitFor([] { return QAccessible::isActive(); }, 10000)) << "the accessibility bridge never came up";
  auto* list = Find<QTreeView>("超级列表框_店铺管理_批量操作");
  QApplication::clipboard()->setText("https://m.example/goods.html?goods_id=1\nhttps://m.example/goods.html?goods_id=2\n");
  TriggerMenu("粘贴网址到列表");
  ASSERT_TRUE(WaitFor([&] { return !widget_->AppendPending() && Model()->rowCount() == 2; }));

  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  // The interpreter comes from QV_PYTHON, or python3. The script is told the list's name, the
  // expected row count, the text of cell (1, 1), and the row to tick.
  tool.start(qEnvironmentVariable("QV_PYTHON", QStringLiteral("python3")), {QStringLiteral(QV_SOURCE_DIR "/tests/gui/accessibility_bus.py"),
                                         "--list", U("店铺商品列表"), "--rows", "2", "--cell", "1", "1",
                                         "https://m.example/goods.html?goods_id=2", "--tick", "1"});
  ASSERT_TRUE(tool.waitForStarted());
  // The tool's questions are answered by this thread's event loop.
  const bool ended = WaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000);
  if (!ended) tool.kill();
  const QString said = QString::fromUtf8(tool.readAll());
  ASSERT_TRUE(ended) << said.toStdString();
  EXPECT_EQ(tool.exitCode(), 0) << said.toStdString();
  EXPECT_EQ(Model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(Model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_FALSE(list->selectionModel()->hasSelection());

  // The view names the cell that takes the focus by its number among the
  // list's children: that number must lead to the cell the cursor is on.
  static QStringList focused;
  focused.clear();
  QAccessible::UpdateHandler bridge = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus && event->child() >= 0)
      if (QAccessibleInterface* cell = event->accessibleInterface()) focused << cell->text(QAccessible::Name);
  });
  list->activateWindow();
  list->setFocus();
  const bool has_focus = WaitFor([&] { return list->hasFocus(); }, 5000);
  // The focus event from the list taking the focus is dropped, so only the two cursor moves that
  // follow are counted, in order.
  focused.clear();  // the cell the list had when it took the focus
  list->setCurrentIndex(Model()->index(1, 1));
  list->setCurrentIndex(Model()->index(0, 1));
  QAccessible::installUpdateHandler(bridge);
  ASSERT_TRUE(has_focus);
  EXPECT_EQ(focused, (QStringList{U("https://m.example/goods.html?goods_id=2"),
                                  U("https://m.example/goods.html?goods_id=1")}));
}

}  // namespace
}  // namespace qorvalin::pinduoduo
