#pragma once

// The maker's endpoints of the sandbox: the published version file
// (/bbh.txt), the component list note page (/components/list.txt) and the
// component downloads (/files/<name>). What they serve is set per test; the
// state is reset by ResetMakerEndpoints (tests call it in their SetUp).

#include <filesystem>
#include <string>
#include <string_view>

#include "support/sandbox.h"

namespace qorvalin::testing {

// Back to the defaults: version "1.0.3.4" published and answered at once, an
// empty list, no files.
void ResetMakerEndpoints();

// How /bbh.txt answers.
enum class VersionFileFault {
  None,     // at once
  Silent,   // the request is read, then nothing comes back (until the server stops)
  Trickle,  // status and headers, then one byte of the body a second
};
void SetVersionFileFault(VersionFileFault fault);

// The raw body of /bbh.txt.
void SetVersionFileBody(std::string body);
// /bbh.txt carries the plain text scrambled with VersionKey ("|Tessaran|1.0.3.5&").
void SetPublishedVersion(std::string_view plain_text);

// The note text of the list page, served the way the note service does: as
// a JSON string inside a JSON answer, so each quote arrives as \".
void SetComponentNote(std::string_view note_text);
// The raw body of the list page, as it is (for answers that are no JSON).
void SetComponentListBody(std::string body);

// Serves bytes at /files/<name> with their exact Content-Length.
void SetDownloadFile(const std::string& name, std::string bytes);

// One entry of a note text: path="address" filelength="size" title="title".
std::string ComponentNoteEntry(std::string_view address, std::string_view size, std::string_view title);

// Content for trying the program by hand (tools/sandbox): a banner for each
// edition, the help, group and banner-link pages, and a short component list:
// a native test tool (hasdrin.exe, a shell script, behind the first tile) and
// a zip with a second one (filbor.exe). The files are made in `folder`; the zip
// needs 7za and is left out without it.
void InstallMakerDemo(Sandbox& sandbox, const std::filesystem::path& folder);

}  // namespace qorvalin::testing
