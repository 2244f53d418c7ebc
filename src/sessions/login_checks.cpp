#include "sessions/login_checks.h"

#include <QDate>
#include <QTime>

#include "platform/text_codec.h"
#include "sessions/user_agents.h"
#include "web/http_object_fetch.h"
#include "web/text_helpers.h"

namespace qorvalin::sessions {
namespace {

const web::Endpoints& Table(const CheckOptions& options) {
  return options.endpoints != nullptr ? *options.endpoints : web::GetEndpoints();
}

// One GET with the cookie and the desktop User-Agent; the body, "" on failure.
web::HttpObjectFetchResult AccountPage(const std::string& url, const std::string& cookie, const CheckOptions& options) {
  return web::HttpObjectFetch(url, {.method = web::HttpMethod::Get,
                                    .cookie = cookie,
                                    .headers = std::string(kDesktopUserAgent),
                                    .stop = options.stop});
}

}  // namespace

std::string TaobaoLoginCheckUrl(const web::Endpoints& endpoints) {
  return "https://" + endpoints.taobao_member_host + "/member/fresh/account_security.htm?";
}

std::string AlibabaLoginCheckUrl(const web::Endpoints& endpoints) {
  return "https://" + endpoints.alibaba_widget_host +
         "/front/getJsonComponent.json?namespace=TaoShopServiceBuyer&widgetId=TaoShopServiceBuyer"
         "&methodName=execute";
}

std::string WeidianLoginCheckUrl(const web::Endpoints& endpoints) {
  return "https://" + endpoints.weidian_api_host + "/ark/feed.getFeed/1.0?noticeIsBuyer=1&param=%7B%7D&_=" +
         UnixStampText() + "&callback=jsonp11";
}

bool CheckTaobaoLogin(const std::string& cookie, const CheckOptions& options) {
  const std::string body = AccountPage(TaobaoLoginCheckUrl(Table(options)), cookie, options).body;
  // The member centre is taken as it arrives. It has been served in GBK and in
  // UTF-8; the marker is looked for in both forms so neither reads as logged out.
  static const std::string marker = ">您的基础信息</dt>";
  static const std::string gbk_marker = platform::Utf8ToGbk(marker);
  return body.find(gbk_marker) != std::string::npos || body.find(marker) != std::string::npos;
}

bool Check1688Login(const std::string& cookie, const CheckOptions& options) {
  const std::string body = AccountPage(AlibabaLoginCheckUrl(Table(options)), cookie, options).body;
  // Only the widget's own "user_not_login" sends the seller to the login tool: a
  // network failure (empty answer) counts as logged in, so an outage does not open
  // the login tool and block the window over a session that may be fine. Nothing
  // stored is touched either way; the upload run does not use the 1688 session.
  return web::Utf8ToAnsi(body).find("user_not_login") == std::string::npos;
}

bool CheckWeidianLogin(const std::string& cookie, const CheckOptions& options) {
  const std::string body = AccountPage(WeidianLoginCheckUrl(Table(options)), cookie, options).body;
  return web::Utf8ToAnsi(body).find("userNickName") != std::string::npos;
}

std::string UnixStampText(const StampOptions& options) {
  QDateTime local = options.time.value_or(QDateTime::currentDateTime());
  // Both ends are wall-clock readings; counting them as UTC keeps the local
  // zone (and its daylight saving) out of the difference.
  const QDateTime wall(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()),
                       Qt::UTC);
  const QDateTime epoch(QDate(1970, 1, 1), QTime(8, 0, 0), Qt::UTC);
  std::string seconds = std::to_string(epoch.secsTo(wall));
  const std::string millis = "000";  // whole seconds only
  if (options.pad_seconds && seconds.size() < 10) seconds.insert(0, 10 - seconds.size(), '0');
  if (options.seconds_only) return seconds.substr(0, 10);
  return seconds + millis;
}

std::string FetchPinduoduoUserInfo(const std::string& cookie, const CheckOptions& options) {
  const std::string url = "https://" + Table(options).pinduoduo_merchant_host + "/janus/api/userinfo";
  auto result = web::HttpObjectFetch(url, {.method = web::HttpMethod::Post,
                                           .post_text = "{}",
                                           .cookie = cookie,
                                           .headers = std::string(kDesktopUserAgent),
                                           .stop = options.stop});
  return web::Utf8ToAnsi(result.body);
}

}  // namespace qorvalin::sessions
