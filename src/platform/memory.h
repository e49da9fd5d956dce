#pragma once

namespace ombrevo::platform {

// Hands the allocator's free memory back to the operating system, so that the resident size
// falls again after a large command. Best effort; does nothing where the system has no such
// call.
void return_free_memory();

}  // namespace ombrevo::platform
