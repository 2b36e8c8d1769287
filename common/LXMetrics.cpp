#include "common/LXMetrics.h"

#include <sys/utsname.h>

#include <iterator>

#include "common/Utilities_Common.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSURLSession.h"

namespace lumetra {

namespace {

// The metric of each language code but LanguageCodeOther, by code: English, French, German, Hong
// Kong Chinese, simplified Chinese, Spanish.
constexpr int32_t kLanguageMetrics[LanguageCodeOther] = {50, 51, 52, 55, 54, 53};
constexpr int32_t kMetricJapan = 56;  // the "ja" localization, and separately the region Japan
constexpr int32_t kMetricOtherLanguage = 57;

// Reports are cheap to lose and must not linger.
constexpr platform::NSTimeInterval kReportTimeout = 10;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The machine field of the system identification, read as ISO Latin-1; nothing when the system
// does not say.
std::optional<std::string> machineName() {
  utsname identification{};
  if (::uname(&identification) != 0)
    return std::nullopt;
  std::string text;
  for (const char* c = identification.machine; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace

std::shared_ptr<LXMetrics> LXMetrics::sharedMetrics() {
  static platform::NoDestructor<std::shared_ptr<LXMetrics>> shared(std::make_shared<LXMetrics>());
  return *shared;
}

LXMetrics::LXMetrics() : m_queue(platform::DispatchQueue::createSerial("Metrics")) {
  m_tasks.reserve(100);
}

void LXMetrics::logMetricsType(int32_t metric) {
  // Entry 0 is empty, so 1 is the first number with an endpoint.
  if (metric < 1 || static_cast<size_t>(metric) >= std::size(gMetricsURLs))
    return;
  logMetricURLString(gMetricsURLs[metric]);
}

void LXMetrics::logMetricURLString(const std::string& address) {
  std::optional<platform::NSURL> url = platform::NSURL::URLWithString(address);
  if (!url)
    return;
  m_queue->async([url = std::move(*url)] {
    const auto request = platform::NSURLRequest::requestWithURL(
        url, platform::NSURLRequestReloadIgnoringLocalCacheData, kReportTimeout);
    platform::NSURLSession::sharedSession()
        ->dataTaskWithRequest(
            request, [](std::optional<platform::Bytes>,
                        std::shared_ptr<const platform::NSURLResponse>, platform::NSErrorPtr) {})
        ->resume();
  });
}

void LXMetrics::logLanguage() {
  const std::shared_ptr<LXMetrics> shared = sharedMetrics();
  const LanguageCode code = currentLanguageCode();
  if (code != LanguageCodeOther) {
    shared->logMetricsType(kLanguageMetrics[code]);
  } else {
    const std::vector<std::string> localizations =
        platform::NSBundle::mainBundle()->preferredLocalizations();
    const bool japanese = !localizations.empty() && localizations.front() == "ja";
    shared->logMetricsType(japanese ? kMetricJapan : kMetricOtherLanguage);
  }
  // The region counts on its own: a user in Japan is reported whatever the language.
  if (endsWith(platform::NSLocale::currentLocale().localeIdentifier(), "_JP"))
    shared->logMetricsType(kMetricJapan);
}

uint64_t LXMetrics::processorType() {
  return processorTypeForMachine(machineName());
}

void LXMetrics::logProcessor() {}

uint64_t LXMetrics::processorTypeForMachine(const std::optional<std::string>& machine) {
  if (!machine)
    return 0;
  if (*machine == "x86_64")
    return 1;
  return machine->find("arm") != std::string::npos ? 2 : 0;
}

}  // namespace lumetra
