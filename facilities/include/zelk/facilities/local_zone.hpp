#pragma once
// Which time zone the process's local dates are in, as a text that differs whenever the zone
// can: the records of the scan state hold local dates, so a state made under another zone is
// read afresh rather than mixed with this one.

#include <string>

namespace zelk::facilities {

// "TZ=<value>" when TZ is set (the C library then follows it); otherwise the system zone
// file's content, by hash ("localtime:<hex>"), or "localtime:none" without one (UTC).
// Two texts may name one zone (a re-read too many, never a mix).
std::string localZoneId();

} // namespace zelk::facilities
