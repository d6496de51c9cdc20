// The link schemes that tamblo handles, in one place: the call prefixes of
// the URL road are these with ':' and in this order; the registration, the
// package (scripts/package reads this list) and the demo take them from here.
#pragma once

inline constexpr const char* LinkSchemes[] = {"callto2", "callto", "sip2", "sip", "tel", "phone", "kalvo", "virid"};
