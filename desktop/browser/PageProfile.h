#pragma once

class QWebEngineProfile;

namespace jov {

// The profile of every web view of the program. The engine itself keeps the pages to themselves, so
// nothing rests on script that a page could undo: one request filter sees every request of every
// page, frame and worker of the profile, and the engine starts with switches that keep the pages'
// peer connections, QUIC and name look-ups off the network, and without shared workers (the filter
// never sees their reads of files). The first call starts the engine: make it before the first web
// view of the process, as the engine reads its switches only once. The program's other connections
// (the updates) do not go through the engine and are not affected.
QWebEngineProfile* PageProfile();

}  // namespace jov
