// Reading an addressing plan: RFC 4180 CSV with a header line.
#pragma once

#include "core/language.h"
#include "core/plan.h"

#include <string>
#include <vector>

namespace tessaly::cli {

struct PlanFile
{
    std::vector<PlanRow> rows;
    std::vector<PlanError> errors; // the file's own faults (row 0: the file as a whole)
};

// The rows of the plan `csvText`, each numbered by the line of the file it starts on (the header is line 1). Columns
// by header name: sn (required), current_ip, ip, netmask, gateway, dns1, dns2, name, port, dhcp (0/1, no/yes,
// false/true); an empty cell keeps the camera's value. A leading byte order mark, blank lines, rows of empty cells
// and columns without a name that hold no value are passed over. Unknown columns, a missing sn column, a malformed
// file (with the line of the fault) or a bad dhcp value are errors. Never throws but bad_alloc.
PlanFile ParsePlan(const std::string& csvText, Language language);

} // namespace tessaly::cli
