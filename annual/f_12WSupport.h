// What the annual units share: the host's annual report manager, the
// annual folder, and the text forms of names and GBK documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/f_12WReportIntf.h"

namespace taxdecl::annual {

// The host's annual report manager, found registered or created and
// registered; throws "创建12万代理申报管理接口失败！" when the host has none.
ComPtr<I12WDLReportManager> DLReportManager();

// The host's folder for annual declaration files (created when missing),
// ending with "/".
std::string AnnualDirectory();

// A value of a file name stem: letters, digits, "-" and "_" kept, every
// other byte dropped, so a stored value cannot change a path.
std::string StemComponent(std::string_view value);

// UTF-8 text as GBK; a character GBK cannot hold becomes a character
// reference ("&#x1F600;"), so nothing is lost or replaced by "?".
std::string GbkWithReferences(std::string_view utf8);

// An attribute value: "&", "<", ">" and '"' as entities.
std::string EscapeAttribute(std::string_view text);

// The number with its last two fields (type and count) replaced by the
// type and the count as at least two digits (a count of 100 and more
// keeps the other fields in place); nullopt for a number with fewer than
// three fields or a count below 1.
std::optional<std::string> RenewWysbh(std::string_view wysbh, int32_t sblx, int32_t sbcs);

}  // namespace taxdecl::annual
