// The link schemes that tamblo handles, in one place: the call prefixes of
// the URL's classification are these with ':' and in this order; the
// registration and the package's custom action write the keys of these
// schemes.
#pragma once

inline constexpr const char* LinkSchemes[] = {"callto2", "callto", "sip2", "sip", "tel", "phone", "kalvo", "virid"};
