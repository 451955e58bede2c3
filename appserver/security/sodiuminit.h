#pragma once

namespace quorva::appserver {

// Initialises libsodium once per process (safe from any thread, any number of times). Throws
// quorva::Exception when the library cannot start, which leaves the server unable to hash or seal.
void ensureSodium();

} // namespace quorva::appserver
