// Names of the settings that only the host's own services read. The
// library never asks for them: it reaches what they decide through host
// interfaces (the log, the base functions, the network manager, the media
// service, ...), so they stay out of frame/f_SettingKeys.h, the list of
// the keys the library reads. The registry (f_SysConfig.cpp) gives both
// lists their defaults.
#pragma once

namespace taxdecl::host::hostsetting {

constexpr const char* LogLevel = "LogLevel";                    // level of the host log
constexpr const char* ConfigFileKey = "ConfigFileKey";          // secret: key of the shipped configuration files
constexpr const char* BureauCipherParam = "BureauCipherParam";  // secret: the bureau cipher's parameter
constexpr const char* ProductVersion = "ProductVersion";        // the application's version text
constexpr const char* CurrentKJYWRID = "CurrentKJYWRID";        // id of the current withholding agent
constexpr const char* WorkDir = "WorkDir";                      // folder of generated files
constexpr const char* ZipLevel = "ZipLevel";                    // deflate level of the business archive
constexpr const char* MaxSDYFOffset = "MaxSDYFOffset";          // month bound relative to this month
constexpr const char* FillMode = "FillMode";                    // report-filling mode of the main report
constexpr const char* FillModeType = "FillModeType";            // report-filling mode type
constexpr const char* SyncOff = "SyncOff";                      // cloud synchronisation switched off
constexpr const char* CZYMode = "CZYMode";                      // operator mode

// The network manager and the media service.
constexpr const char* AuthorityUrl = "authority.url";
constexpr const char* AuthorityConnectTimeoutMs = "authority.connect_timeout_ms";
constexpr const char* AuthorityReadTimeoutMs = "authority.read_timeout_ms";
constexpr const char* AuthorityCaFile = "authority.ca_file";
constexpr const char* MediaDir = "media.dir";
constexpr const char* PrintDir = "print.dir";
constexpr const char* AuthorityDeadlineMs = "authority.deadline_ms";            // a whole transaction
constexpr const char* AuthorityMaxAnswerBytes = "authority.max_answer_bytes";  // an answer, as received

}  // namespace taxdecl::host::hostsetting
