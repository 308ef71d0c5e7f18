// The catalogue commands of vlmdb. Each takes the arguments after the command name, writes its
// result to standard output and returns the exit status; a failure throws a
// std::runtime_error whose message the caller prints as one line, having changed no file.
#pragma once

#include <string>
#include <vector>

// search DB TEXT: the list row of every song found, in result order.
int CmdSearch(const std::vector<std::string>& args);
// key TEXT: the phonetic key, the letters-only form and the key without vowels.
int CmdKey(const std::vector<std::string>& args);
// page DB NUMBER [--setup SETUP] [--header] [--media DIR]: the lyrics (or header) pane text.
int CmdPage(const std::vector<std::string>& args);
// layout SETUP ARG...: applies each layout argument to the settings file and saves it.
int CmdLayout(const std::vector<std::string>& args);
// recordings DB NUMBER [--media DIR]: tag, singer and local file of each recording.
int CmdRecordings(const std::vector<std::string>& args);
// merge DB BATCH: merges the songs of the batch; prints their number.
int CmdMerge(const std::vector<std::string>& args);
// gen OUT [--songs N] [--seed S]: writes a synthetic catalogue of realistic size.
int CmdGen(const std::vector<std::string>& args);
