/*
 * Turns the raw arguments into a CommandLine without throwing. The word after the program picks
 * the command, the remaining arguments are matched as that command's options or paths, and the
 * first problem found is kept in `problem` for the caller to print. With no command word the
 * windows start, so only their own options and Qt's are checked. OptionValue reads both "--name
 * value" and "--name=value"; goods actions are read by ParseGoodsAction inside the loop, and
 * CheckGoods judges their combination once the line is read. The usage and help texts live here
 * too.
 */
#include "command_line.h"

namespace qorvalin::app {
namespace {

// Each of these accepts three spellings: long option, short option and bare word.
bool IsHelp(std::string_view a) { return a == "--help" || a == "-h" || a == "help"; }
bool IsVersion(std::string_view a) { return a == "--version" || a == "-V" || a == "version"; }

// "--name VALUE" or "--name=VALUE" at arguments[i]; advances i past the value.
// Nothing when arguments[i] is not the option; sets `problem` when its value is missing.
std::optional<std::string> OptionValue(const std::vector<std::string>& arguments, std::size_t& i,
                                       std::string_view name, std::string& problem) {
  const std::string_view a = arguments[i];
  // "--store=abc" returns "abc" without advancing i, while a longer word without '=', such as
  // "--storex", is not the option. "--store=" returns an empty value, which callers reject later.
  if (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=')
    return std::string(a.substr(name.size() + 1));
  if (a != name) return std::nullopt;
  // The option as the last argument has no value: the problem is set and nothing is returned, so
  // callers must test problem and not only the result.
  if (i + 1 >= arguments.size()) {
    problem = std::string(name) + " 后面缺少值";
    return std::nullopt;
  }
  // Consumes the next argument whatever it looks like; for example, "--store --json" makes
  // "--json" the store name.
  return arguments[++i];
}

// The options of a goods action at arguments[i]: true when it was one.
bool ParseGoodsAction(const std::vector<std::string>& arguments, std::size_t& i, CommandLine& line) {
  const std::string_view a = arguments[i];
  const GoodsAction action = a == "--on-sale"    ? GoodsAction::OnSale
                             : a == "--off-sale" ? GoodsAction::OffSale
                             : a == "--delete"   ? GoodsAction::Delete
                                                 : GoodsAction::None;
  std::optional<std::string> v;
  // Repeating the same action is accepted; a different second action records a problem, and the
  // caller's loop stops there.
  if (action != GoodsAction::None) {
    if (line.goods_action != GoodsAction::None && line.goods_action != action)
      line.problem = "--on-sale、--off-sale 和 --delete 只能选一个";
    line.goods_action = action;
  } else if (a == "--yes") {
    line.yes = true;
  } else if (a == "--json") {
    line.json = true;
  } else if ((v = OptionValue(arguments, i, "--ids", line.problem))) {
    line.ids = *v;
  } else if ((v = OptionValue(arguments, i, "--from-csv", line.problem))) {
    line.from_csv = *v;
  } else {
    // For a word that is not a goods option, false lets the caller report it as unknown. But if
    // OptionValue just set a problem for a missing value, true is returned so the caller does not
    // overwrite that message.
    return !line.problem.empty();
  }
  return true;
}

// `goods` lists the goods into --csv, or does an action to the goods of
// exactly one of --ids and --from-csv.
void CheckGoods(CommandLine& line) {
  // Without an action the goods are listed, so the action-only options are refused and --csv must
  // be non-empty. With an action, --csv is refused, the has_value equality test rejects both --ids
  // and --from-csv as well as neither, and the one given must not be empty.
  if (line.goods_action == GoodsAction::None) {
    if (line.ids || line.from_csv || line.json || line.yes)
      line.problem = "--ids、--from-csv、--json 和 --yes 要和 --on-sale、--off-sale 或 --delete 一起用";
    else if (!line.csv || line.csv->empty()) line.problem = "goods 需要 --csv 文件";
  } else if (line.csv) line.problem = "--csv 不能和 --on-sale/--off-sale/--delete 一起用";
  else if (line.ids.has_value() == line.from_csv.has_value()) line.problem = "需要 --ids 或 --from-csv 中的一个";
  else if ((line.ids && line.ids->empty()) || (line.from_csv && line.from_csv->empty()))
    line.problem = line.ids ? "--ids 后面缺少商品id" : "--from-csv 后面缺少文件";
}

// Qt's own options, which the window application takes off the command line:
// the desktop session starts a program again with "-session ID", and
// "-platform" or "-style" choose Qt's platform and look. Qt takes them with
// one dash or two, and "-name=value" too.
bool IsQtOption(std::string_view a, bool& takes_value) {
  // These options may take their value as the following argument; kFlags take none.
  static constexpr std::string_view kWithValue[] = {
      "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
      "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "name", "title", "visual"};
  static constexpr std::string_view kFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  if (!a.starts_with("-")) return false;
  // One or two dashes are removed, so "-style" and "--style" match alike.
  a.remove_prefix(a.starts_with("--") ? 2 : 1);
  const std::size_t equals = a.find('=');
  // The name ends before any '=': "--style=fusion" gives "style", with its value inline.
  const std::string_view name = a.substr(0, equals);
  takes_value = false;
  for (std::string_view known : kWithValue)
    if (name == known) {
      // takes_value tells the caller to skip the next argument: "-style fusion" sets it,
      // "-style=fusion" does not.
      takes_value = equals == std::string_view::npos;
      return true;
    }
  // qmljsdebugger is recognised only in its "=value" form.
  if (name == "qmljsdebugger") return equals != std::string_view::npos;
  // Flags are compared with the whole rest of the word, so "-sync=1" is not recognised.
  for (std::string_view known : kFlags)
    if (a == known) return true;
  return false;
}

// The windows' options: --pinduoduo, --weidian, --store NAME and Qt's own.
void CheckWindowOptions(const std::vector<std::string>& arguments, CommandLine& line) {
  // Index 0 is the program. Every argument from 1 on must be a window option, a Qt option, or a
  // value one of them consumes.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view a = arguments[i];
    bool takes_value = false;
    if (a == "--pinduoduo" || a == "--weidian") continue;
    // Here --store takes its value only as the next argument, and that argument must be non-empty.
    if (a == "--store" || IsQtOption(a, takes_value)) {
      if (a != "--store" && !takes_value) continue;
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        line.problem = std::string(a) + " 后面缺少值";
        return;
      }
      ++i;
      continue;
    }
    // A bare word in first place is reported as an unknown command, anything else as an unknown
    // option; checking stops at the first one.
    line.problem = (i == 1 && !a.starts_with("-") ? "不认识的命令: " : "不认识的选项: ") + std::string(a);
    return;
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  // With only the program name, the result is Windows with no problem.
  if (arguments.size() < 2) return line;
  const std::string_view first = arguments[1];
  if (IsHelp(first)) line.command = Command::Help;
  else if (IsVersion(first)) line.command = Command::Version;
  else if (first == "upload") line.command = Command::Upload;
  else if (first == "check") line.command = Command::Check;
  else if (first == "goods") line.command = Command::Goods;
  else if (first == "status") line.command = Command::Status;
  // An unrecognised first word leaves the command as Windows, and CheckWindowOptions then reports
  // that word.
  if (line.command == Command::Windows) CheckWindowOptions(arguments, line);
  // Windows, Help and Version take nothing more here, so anything after --help or --version is not
  // looked at.
  if (line.command != Command::Upload && line.command != Command::Check && line.command != Command::Goods &&
      line.command != Command::Status)
    return line;

  const std::string command(first);
  bool options_done = false;
  // The loop ends at the first problem, so only one is ever reported.
  for (std::size_t i = 2; i < arguments.size() && line.problem.empty(); ++i) {
    const std::string_view a = arguments[i];
    // After "--" every argument is a path, even one that starts with dashes.
    if (!options_done && a == "--") {
      options_done = true;
      continue;
    }
    // A help word anywhere before "--" wins over the command and everything after it.
    if (!options_done && IsHelp(a)) {
      line.command = Command::Help;
      return line;
    }
    // Each later branch also checks problem, because OptionValue can set it while returning
    // nothing, and the unknown-option branch must not overwrite that message. --store is taken by
    // all four commands; each other option is taken only by the commands named in its guard.
    if (!options_done && a.starts_with("--")) {
      const bool upload = line.command == Command::Upload;
      const bool goods = line.command == Command::Goods;
      const bool listing = upload || line.command == Command::Check;
      std::optional<std::string> v;
      if ((v = OptionValue(arguments, i, "--store", line.problem))) line.store = *v;
      else if (line.problem.empty() && listing && (v = OptionValue(arguments, i, "--settings", line.problem)))
        line.settings = *v;
      else if (line.problem.empty() && goods && (v = OptionValue(arguments, i, "--csv", line.problem)))
        line.csv = *v;
      else if (line.problem.empty() && listing && a == "--json") line.json = true;
      else if (line.problem.empty() && upload && a == "--again") line.again = true;
      else if (line.problem.empty() && goods && ParseGoodsAction(arguments, i, line)) continue;
      else if (line.problem.empty()) line.problem = command + " 不认识的选项: " + std::string(a);
      continue;
    }
    // A word that does not start with "--", a single-dash word included, is a path for upload and
    // check and a problem for the other commands.
    if (line.command != Command::Upload && line.command != Command::Check) {
      line.problem = command + " 不接受路径参数: " + std::string(a);
      break;
    }
    line.paths.emplace_back(a);
  }
  if (!line.problem.empty()) return line;
  // Catches an empty store name, as given by "--store=".
  if (line.store && line.store->empty()) line.problem = "--store 后面缺少店铺名称";
  else if (line.command == Command::Upload && line.paths.empty()) line.problem = "缺少要上传的数据文件或文件夹";
  else if (line.command == Command::Check && line.paths.empty()) line.problem = "缺少要检查的数据文件或文件夹";
  else if (line.command == Command::Goods) CheckGoods(line);
  return line;
}

namespace {

constexpr std::string_view kUsage = R"HELP(用法: qorvalin [--pinduoduo [--store 店铺] | --weidian]
      qorvalin upload [--store 店铺] [--settings 文件] [--json] [--again] 路径...
      qorvalin check [--store 店铺] [--settings 文件] [--json] 路径...
      qorvalin goods [--store 店铺] --csv 文件
      qorvalin goods --on-sale|--off-sale|--delete [--store 店铺] (--ids 商品id,商品id,... | --from-csv 文件)
                     [--json] [--yes]
      qorvalin status [--store 店铺]
      qorvalin --help | --version
)HELP";

constexpr std::string_view kDetails = R"HELP(
不带命令时打开启动器窗口(需要图形界面)。upload、check、goods 和 status 不打开任何窗口,
没有图形界面(没有 X11/Wayland)也能运行。

命令:
  upload     把数据文件上传到拼多多店铺。路径是数据文件(*.json)或文件夹;文件夹中的
             数据文件按名称的自然顺序上传(2 在 10 之前)。使用店铺窗口保存的上传规则
             (拼多多窗口关闭时保存),或 --settings 给出的设置文件中的规则;定时开始
             不适用(由计划任务决定何时运行)。进度写在标准错误上;标准错误不是终端
             (日志文件)时每行以本地日期和时间开头。
             本店铺已上传成功的商品跳过,所以停止后再运行同一命令会接着上传;
             上次提交结果未知的商品在店铺核对出结果之前不会再次提交。
  check      检查数据文件在上传时会怎样(不上传,不向店铺发任何请求):每个商品一行,写在标准
             输出上:行号、结论(将上传/过滤跳过/已上传过/等待店铺核对/无法上传)和原因、
             上传时的标题、拼团价、单买价、总库存、SKU 数、主图/详情图/颜色图数量、数据文件。
             规则和 upload 相同;主图会下载一次并检查是否为图片。
  goods      把店铺的商品列表(默认筛选条件)写成 CSV 文件(UTF-8,带 BOM);或者与
             "商品管理"页的一键上架/一键下架/一键删除一样,把给出的商品上架、下架或删除
             (分批发送,每个商品的结果写在标准错误上,也记在上传记录的"店铺操作"中)。
             在售的商品不会被删除("请先下架")。
  status     检查店铺的登录是否有效(不写 --store 时检查所有店铺),每个店铺一行:
             "已登录"(带账号和店铺id),或"未登录或已失效"和需要做的事。计划任务可以先
             运行 qorvalin status,成功后再上传。

选项:
  --store 店铺      店铺名称(拼多多窗口"管理店铺"中的名称);不写时为默认店铺
                    (status: 所有店铺)
  --settings 文件   upload、check: 使用这个拼多多窗口设置文件(GBK 编码)中的规则
  --json            upload: 每个商品在标准输出写一行 JSON:
                    row, file, title, price, result(uploaded/skipped/failed/
                    unconfirmed/stopped), status, goods_id, goods_address,
                    elapsed(秒);上次结果未知的商品核对后另写一行
                    {"reconcile":{"found":n,"not_found":n,"undecided":n}}
                    check: 每个商品一行 JSON: row, file, verdict(send/filtered/
                    already_uploaded/awaiting_store/cannot_send), reason, title,
                    group_price, single_price([最低, 最高]), stock, skus,
                    main_pictures, detail_pictures, colour_pictures, main_picture
  --again           upload: 上传记录中已上传成功的商品也再上传一次(默认跳过,
                    显示"已上传过(日期)")
  --csv 文件        goods: 要写入的 CSV 文件
  --on-sale         goods: 把商品上架
  --off-sale        goods: 把商品下架
  --delete          goods: 删除商品(只删除已下架的商品)
  --ids 列表        goods: 逗号分隔的商品id
  --from-csv 文件   goods: 从 CSV 文件的「商品id」列读商品(goods --csv 写的文件即可)
  --json            goods: 每个商品在标准输出写一行 JSON:
                    id, title, action(on-sale/off-sale/delete),
                    result(done/failed/unconfirmed/not-sent/stopped), status
  --yes             goods --delete: 不再询问;标准输入不是终端时必须加
  --pinduoduo       打开拼多多店铺窗口(程序已在运行时由运行中的程序打开)
  --weidian         打开微店窗口
  -h, --help        显示本帮助
  -V, --version     显示程序版本和版本名称

退出状态:
  0    每个商品都上传成功或被过滤条件跳过;goods 已写入文件;上架/下架/删除时
       每个商品都处理成功;status: 所有店铺都已登录
  1    有商品上传失败(包括读不出的数据文件)或结果未确认,或因磁盘已满等原因
       无法写入上传记录而停止;goods 有一页商品列表没有得到回答,没有写入文件;
       上架/下架/删除时有商品失败、结果未确认或没有发送
  2    店铺未登录或授权已失效、参数错误(包括不认识的命令或选项)、路径不存在、
       文件不是普通文件、没有可上传的数据文件,同一店铺已有一个 upload 在运行,
       或删除没有得到确认;status: 有店铺未登录或无法确认;没有图形界面时打开窗口
  130  被 Ctrl+C 或 SIGTERM 停止(与"停止上传"按钮相同)
  check: 0 没有无法上传的商品,1 有商品无法上传(或上传不会开始),2 参数错误

店铺登录: 在拼多多窗口的"店铺登录"页登录一次;店铺的登录信息保存在该店铺自己的文件中
(只有本用户可读),程序运行时每三分钟保持在线一次。
)HELP";

}  // namespace

std::string UsageText() { return std::string(kUsage); }

// --help prints the usage lines followed by the details.
std::string HelpText() { return std::string(kUsage) + std::string(kDetails); }

}  // namespace qorvalin::app
