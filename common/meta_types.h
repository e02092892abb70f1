#pragma once

namespace dj::common {

// Registers the shared vocabulary (actions, control values, drag payloads) with
// Qt's meta-type system under the names queued connections and variants use.
// Idempotent and thread-safe; call it before connecting across threads.
void registerCommonMetaTypes();

} // namespace dj::common
