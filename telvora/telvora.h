// The public face of telvora, the telephone-number library: what the service includes.
//
// Call buildTablesAndPatterns() once, on one thread, before anything else. Then:
//   PhoneNumber number;
//   const Error* err = Parse(text, defaultRegion, &number);   // nullptr on success
//   IsPossibleNumber(number); IsValidNumber(number);
//   Format(number, NATIONAL); Format(number, INTERNATIONAL);
// Failures of Parse are the fixed error values of errors.h, compared by identity; their text
// is for display. Nothing here throws for bad input: only a metadata pattern that does not
// compile and a Builder that cannot grow raise (RequestAbort, request_abort.h), and the
// library never catches those.
//
// Thread-safety: after buildTablesAndPatterns has returned, every operation here may be
// called from any number of threads at once. All tables and metadata are read-only; the only
// shared state that changes is the compiled-pattern cache, which locks itself. A PhoneNumber
// belongs to its caller and must not be shared while it is being written.
#pragma once

#include "phonenumber.pb.h"
#include "telvora/errors.h"
#include "telvora/format.h"
#include "telvora/parse.h"
#include "telvora/startup.h"
#include "telvora/validate.h"
