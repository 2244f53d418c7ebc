// Draws the launcher's background and button pictures into resources/shell/.
// The PNGs are committed; run this again only to change the artwork:
//   g++ -std=c++20 -fPIC make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/make_pictures ../shell
// Needs a Chinese font (fonts-wqy-microhei).
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <functional>

namespace {

// The folder that Save writes into. main sets it once, from the first argument or else ".".
QString out_dir;

// The size is in pixels, not points, so text height on the pictures does not depend on screen DPI.
QFont ChineseFont(int pixel_size, bool bold) {
  QFont f(QStringLiteral("WenQuanYi Micro Hei"));
  f.setPixelSize(pixel_size);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

void Save(const QImage& image, const char* name) { image.save(out_dir + "/" + name, "PNG"); }

// A premultiplied ARGB image cleared to transparent, so the rounded corners and anti-aliased edges
// stay see-through.
QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// White outlines with round caps and joins. The brush is cleared, so shapes are not filled unless
// an icon sets a brush afterwards.
void Pen(QPainter& p, qreal width = 4.5) {
  QPen pen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
}

// Icons are drawn in a 48 x 48 box whose top left is the origin.
void IconChecklist(QPainter& p) {
  Pen(p);
  p.drawRoundedRect(QRectF(8, 4, 32, 40), 4, 4);
  // Two ticks, each drawn as two strokes, with a short line to the right of each tick.
  p.drawLine(QPointF(14, 16), QPointF(18, 20));
  p.drawLine(QPointF(18, 20), QPointF(24, 12));
  p.drawLine(QPointF(14, 31), QPointF(18, 35));
  p.drawLine(QPointF(18, 35), QPointF(24, 27));
  p.drawLine(QPointF(28, 17), QPointF(34, 17));
  p.drawLine(QPointF(28, 32), QPointF(34, 32));
}

void IconFunnel(QPainter& p) {
  Pen(p);
  QPainterPath path;
  // A closed outline: a wide top that narrows to a stem from y 25 down to a slanted foot at
  // (28,40)–(20,45).
  path.moveTo(4, 6);
  path.lineTo(44, 6);
  path.lineTo(28, 25);
  path.lineTo(28, 40);
  path.lineTo(20, 45);
  path.lineTo(20, 25);
  path.closeSubpath();
  p.drawPath(path);
}

void IconGlobe(QPainter& p) {
  Pen(p);
  p.drawEllipse(QRectF(4, 4, 40, 40));
  // A narrow ellipse makes the meridian. The latitude lines stop at x 8 and 40, inside the outer
  // circle.
  p.drawEllipse(QRectF(15, 4, 18, 40));
  p.drawLine(QPointF(4, 24), QPointF(44, 24));
  p.drawLine(QPointF(8, 13), QPointF(40, 13));
  p.drawLine(QPointF(8, 35), QPointF(40, 35));
}

void IconMagnifier(QPainter& p) {
  Pen(p);
  p.drawEllipse(QRectF(4, 4, 28, 28));
  // The handle uses its own 7-wide pen. Pen then goes back to outlines at 3.5 for the two lines
  // inside the lens.
  p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(29, 29), QPointF(42, 42));
  Pen(p, 3.5);
  p.drawLine(QPointF(12, 15), QPointF(24, 15));
  p.drawLine(QPointF(12, 21), QPointF(21, 21));
}

void IconPicture(QPainter& p) {
  Pen(p);
  p.drawRoundedRect(QRectF(3, 7, 42, 34), 4, 4);
  QPainterPath hills;
  hills.moveTo(7, 37);
  hills.lineTo(18, 22);
  hills.lineTo(26, 31);
  hills.lineTo(32, 25);
  hills.lineTo(41, 37);
  p.drawPath(hills);
  // The brush turns white only after the outlines are drawn, so only the sun disc is filled.
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(31, 12, 7, 7));
}

void IconDownload(QPainter& p) {
  Pen(p);
  p.drawLine(QPointF(24, 4), QPointF(24, 30));
  p.drawLine(QPointF(14, 20), QPointF(24, 30));
  p.drawLine(QPointF(34, 20), QPointF(24, 30));
  // The tray path is left open, so the top edge of the tray is not drawn.
  QPainterPath tray;
  tray.moveTo(5, 28);
  tray.lineTo(5, 43);
  tray.lineTo(43, 43);
  tray.lineTo(43, 28);
  p.drawPath(tray);
}

void IconBag(QPainter& p) {
  Pen(p);
  QPainterPath bag;
  bag.moveTo(8, 16);
  bag.lineTo(40, 16);
  bag.lineTo(43, 44);
  bag.lineTo(5, 44);
  bag.closeSubpath();
  p.drawPath(bag);
  // Qt arc angles are in sixteenths of a degree. 0 to 180*16 is the upper half of the ellipse,
  // which forms the handle.
  p.drawArc(QRectF(16, 4, 16, 22), 0, 180 * 16);
  p.drawLine(QPointF(16, 15), QPointF(16, 21));
  p.drawLine(QPointF(32, 15), QPointF(32, 21));
}

void IconShop(QPainter& p) {
  Pen(p);
  QPainterPath awning;
  awning.moveTo(4, 16);
  awning.lineTo(9, 5);
  awning.lineTo(39, 5);
  awning.lineTo(44, 16);
  awning.closeSubpath();
  p.drawPath(awning);
  // Four 10-wide scallops, starting at x 4, each the lower half of a circle (start 180°, span
  // 180°), hang below the awning.
  for (int i = 0; i < 4; ++i) p.drawArc(QRectF(4 + i * 10, 11, 10, 10), 180 * 16, 180 * 16);
  p.drawLine(QPointF(8, 22), QPointF(8, 44));
  p.drawLine(QPointF(40, 22), QPointF(40, 44));
  p.drawLine(QPointF(6, 44), QPointF(42, 44));
  p.drawRect(QRectF(19, 30, 10, 14));
}

void ToolTile(const char* file, const QString& name, QColor top, QColor bottom,
              const std::function<void(QPainter&)>& icon) {
  // Tiles are 120 px with the coloured face inset by 2. The translation (36,22) puts the centre of
  // the 48 box at (60,46), which is the centre of the light disc and the middle of the tile's
  // width.
  QImage image = Canvas(120, 120);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient g(0, 0, 0, 120);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(2, 2, 116, 116), 16, 16);
  // A soft light disc behind the icon.
  p.setBrush(QColor(255, 255, 255, 38));
  p.drawEllipse(QPointF(60, 46), 33, 33);
  // save and restore stop the icon's translation and pens from reaching the label.
  p.save();
  p.translate(36, 22);
  icon(p);
  p.restore();
  p.setPen(Qt::white);
  // Names longer than four characters drop from 17 to 15 px, so six-character labels such as
  // 采集其他平台 fit the 116 px band.
  p.setFont(ChineseFont(name.size() > 4 ? 15 : 17, true));
  p.drawText(QRectF(2, 82, 116, 26), Qt::AlignCenter, name);
  p.end();
  Save(image, file);
}

void PillButton(const char* file, int w, int h, const QString& text) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 200), 1));
  p.setBrush(QColor(255, 255, 255, 40));
  // The half-pixel offset and w - 1 put the 1-px border on pixel centres inside the image. A
  // radius of h/2 makes both ends full semicircles.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2.0, h / 2.0);
  p.setPen(Qt::white);
  p.setFont(ChineseFont(12, false));
  p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
  p.end();
  Save(image, file);
}

void GlyphButton(const char* file, bool close) {
  QImage image = Canvas(24, 24);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  // close draws an X from two diagonals. Otherwise a single bar is drawn for minimise.
  if (close) {
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
  } else {
    p.drawLine(QPointF(6, 13), QPointF(18, 13));
  }
  p.end();
  Save(image, file);
}

void Background() {
  // The image is not cleared first, because the body fill covers every pixel. The body gradient
  // spans y 88–414, from the header's bottom to the banner's top.
  QImage image(790, 519, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Body.
  QLinearGradient body(0, 88, 0, 414);
  body.setColorAt(0, QColor("#f4f7fb"));
  body.setColorAt(1, QColor("#e8eef5"));
  p.fillRect(0, 0, 790, 519, body);
  // Header band with two faint circles for depth.
  QLinearGradient head(0, 0, 790, 0);
  head.setColorAt(0, QColor("#1d3b6e"));
  head.setColorAt(1, QColor("#1f7f8f"));
  p.fillRect(0, 0, 790, 88, head);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 16));
  p.drawEllipse(QPointF(470, -40), 120, 120);
  p.drawEllipse(QPointF(600, 110), 70, 70);
  p.fillRect(0, 88, 790, 3, QColor(0, 0, 0, 18));
  // Soft shadows under the eight tiles.
  const QPoint tiles[] = {{8, 96}, {139, 96}, {270, 96}, {401, 96}, {532, 95}, {664, 95}, {8, 224}, {139, 224}};
  for (const QPoint& t : tiles) {
    // Four nested rounded rects, each with alpha 9, are drawn from the largest down. The overlaps
    // add up to a shadow that darkens towards the tile and is shifted 2 right and 5 down.
    for (int i = 4; i >= 1; --i) {
      p.setBrush(QColor(20, 40, 70, 9));
      p.drawRoundedRect(QRectF(t.x() + 2 - i, t.y() + 5 - i, 116 + 2 * i, 116 + 2 * i), 16 + i, 16 + i);
    }
  }
  // A quiet note card in the free corner of the second row.
  const QRectF card(278, 232, 506, 104);
  p.setBrush(QColor(255, 255, 255, 190));
  p.setPen(QPen(QColor("#d3dce8"), 1));
  p.drawRoundedRect(card, 14, 14);
  p.setPen(QColor("#1d3b6e"));
  p.setFont(ChineseFont(20, true));
  // The card (y 232–336) is split by adjusted into a title band at y 250–284 and a text band at y
  // 288–318.
  p.drawText(card.adjusted(24, 18, -24, -52), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("常用工具 一键启动"));
  p.setPen(QColor("#5a6b80"));
  p.setFont(ChineseFont(13, false));
  p.drawText(card.adjusted(24, 56, -24, -18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("点击上方图标打开对应工具，工具程序存放在“软件配置”文件夹中"));
  // The banner strip; the banner picture covers it when there is one.
  p.setPen(Qt::NoPen);
  // The banner strip fills y 414–519 (105 px) and has a 1-px top line.
  p.fillRect(0, 414, 790, 105, QColor("#dfe6ef"));
  p.fillRect(0, 414, 790, 1, QColor("#cbd5e1"));
  // A hairline frame for the frameless window.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor("#9fb0c6"), 1));
  // Offsetting by half a pixel with size 789 × 518 puts the 1-px frame on the outermost pixels.
  p.drawRect(QRectF(0.5, 0.5, 789, 518));
  p.end();
  Save(image, "background.png");
}

// The program's own icon (windows, task bar, desktop entry): the header's
// colours with the shopping bag of the store tiles.
void ProgramIcon() {
  QImage image = Canvas(256, 256);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 256, 256);
  g.setColorAt(0, QColor("#1d3b6e"));
  g.setColorAt(1, QColor("#1f7f8f"));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);
  p.setBrush(QColor(255, 255, 255, 34));
  p.drawEllipse(QPointF(128, 128), 92, 92);
  p.save();
  // Scaling by 3.4 turns the 48 box into 163.2 px. Translating by 128 − 81.6 puts its centre at
  // (128,126), just above the middle of the 256 canvas.
  p.translate(128 - 24 * 3.4, 126 - 24 * 3.4);
  p.scale(3.4, 3.4);
  IconBag(p);
  p.restore();
  p.end();
  Save(image, "program_icon.png");
}

}  // namespace

int main(int argc, char** argv) {
  // A QGuiApplication must exist before fonts can be set up and text painted.
  QGuiApplication app(argc, argv);
  out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  Background();
  // Each call takes the file, the label, the gradient's top and bottom colours and the icon. The
  // bag and shop icons are each used by two tiles.
  ToolTile("tool_select.png", QStringLiteral("人工选品"), QColor("#f6a04d"), QColor("#e5701f"), IconChecklist);
  ToolTile("tool_filter.png", QStringLiteral("批量过滤"), QColor("#2cc1b0"), QColor("#15958a"), IconFunnel);
  ToolTile("tool_collect.png", QStringLiteral("采集其他平台"), QColor("#4f96ef"), QColor("#2a6fd0"), IconGlobe);
  ToolTile("tool_keywords.png", QStringLiteral("选词工具"), QColor("#9479f7"), QColor("#6a4be0"), IconMagnifier);
  ToolTile("tool_pictures.png", QStringLiteral("图片处理"), QColor("#ee6fa0"), QColor("#d2417a"), IconPicture);
  ToolTile("tool_download.png", QStringLiteral("商品下载"), QColor("#55bf6d"), QColor("#34964b"), IconDownload);
  ToolTile("tool_shopee.png", QStringLiteral("虾皮工具"), QColor("#f4694a"), QColor("#d8421f"), IconBag);
  ToolTile("tool_taobao.png", QStringLiteral("淘宝工具"), QColor("#ff8a33"), QColor("#f06000"), IconShop);
  ToolTile("tool_weidian.png", QStringLiteral("微店"), QColor("#f57c7c"), QColor("#d94848"), IconShop);
  ToolTile("tool_pinduoduo.png", QStringLiteral("拼多多"), QColor("#f0615a"), QColor("#cf2f2a"), IconBag);
  PillButton("button_group.png", 100, 20, QStringLiteral("加入交流群"));
  PillButton("button_help.png", 80, 20, QStringLiteral("使用帮助"));
  GlyphButton("button_minimise.png", false);
  GlyphButton("button_close.png", true);
  ProgramIcon();
  return 0;
}
