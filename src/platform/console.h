#pragma once

#include <string>
#include <vector>

// The command line and the standard streams of a process started from a console or a script.
namespace ombrevo::platform {

// The process's arguments as UTF-8 text, whatever the system's code page: on Windows read again
// from the wide command line (`argc` and `argv` unused), on Linux `argv` as it is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Standard input, output and error carry bytes as they are, UTF-8 text included: no line-end
// translation, no code-page conversion (Windows). Nothing on Linux.
void use_binary_standard_streams();

// A process of the Windows GUI subsystem gets no console. Started with its standard error
// redirected, it writes there; started from a console, it writes to its parent's from here on.
// Nothing on Linux.
void reach_standard_error();

// Appends everything on standard input to `text`, as bytes. False when reading failed.
bool read_standard_input(std::string& text);

// Appends the first line of standard input to `line`, without its line end ("\n" or "\r\n");
// the rest stays unread. False when reading failed.
bool read_standard_input_line(std::string& line);

}  // namespace ombrevo::platform
