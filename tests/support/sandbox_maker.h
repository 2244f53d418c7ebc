#pragma once

// The maker's endpoints of the sandbox: the published version file
// (/bbh.txt), the component list note page (/components/list.txt) and the
// component downloads (/files/<name>). What they serve is set per test; the
// state is reset by ResetMakerEndpoints (tests call it in their SetUp).

#include <string>
#include <string_view>

#include "support/sandbox.h"

namespace qorvalin::testing {

// Back to the defaults: version "1.0.3.4" published, an empty list, no files.
void ResetMakerEndpoints();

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

}  // namespace qorvalin::testing
