#pragma once

// Reading the claims of an access token. The client never verifies the signature: the server
// does that on every call; the claims only tell the client who it is and until when.

#include "dm/json.h"

#include <QString>

namespace dm::backend {

// The payload of a compact JWT as JSON. Throws AuthError ("invalid_jwt") when the token is not
// three dot-separated parts or its payload is not a base64url JSON object.
Json jwtClaims(const QString& token);

// PKCE (RFC 7636): a fresh random verifier and its S256 challenge.
QString makeCodeVerifier();
QString codeChallengeS256(const QString& verifier);

}  // namespace dm::backend
