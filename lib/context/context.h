#pragma once

namespace context {

// Context travels with one unit of work (a request) into every call that may
// block on another system (the database). Requests have no deadline and are
// never cancelled today, so it carries nothing yet; it is kept in every
// signature so that a deadline or cancellation can be honoured later
// without touching callers.
class Context {};

// The context of work that belongs to no request: no deadline, no cancellation.
inline Context Background() { return {}; }

}  // namespace context
