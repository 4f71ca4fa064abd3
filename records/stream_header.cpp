// The KV318 stream's header: the one record the receiver fills and the dialog reads.
#include "records/stream_header.h"

namespace nuv {

StreamHeader streamHeader;
bool headerSeen = false;

} // namespace nuv
