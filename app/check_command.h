#pragma once

#include <string>

#include "appfiles/startup.h"
#include "command_line.h"
#include "pinduoduo/upload/listing_check.h"

// `qorvalin check`: what an upload of the data files would do, product by
// product, without uploading anything or asking the store anything.
namespace qorvalin::app {

// Checks the data files the arguments name with the store's rules; one line
// per product on standard output (JSON with --json). 0 when no product is
// refused, 1 when one cannot be sent (or the upload would not start), 2 for
// wrong arguments, 130 when stopped.
int RunCheck(const CommandLine& line, const appfiles::Folders& folders);

// A product's line: tab-separated row, verdict (and reason), title, prices,
// stock, SKUs, picture counts, file. No line end.
std::string CheckLineText(const pinduoduo::ProductCheck& row);
// The same as one JSON object (no line end).
std::string CheckLineJson(const pinduoduo::ProductCheck& row);

}  // namespace qorvalin::app
