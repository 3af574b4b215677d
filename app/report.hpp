#pragma once
// `zelk report`: scans the logs of the home directory and prints what they cost.

#include <ostream>
#include <string_view>
#include <vector>

namespace zelk::app {

// `args` follow the word "report": none for the terminal summary, "--json" alone for the
// whole snapshot as JSON on `out` and nothing else there, "--prices" for the price table in
// use as it applies to the models of the logs, the options of report_view.hpp for a table
// over a range of days. Returns the process exit status: 2 for a wrong option.
int runReport(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err);

} // namespace zelk::app
