/*
 * Picks the screen's sink: the innermost living scope's, else standard output.
 */
#include "platform/terminal.h"

namespace kleinweb {

namespace {
TerminalSink* activeTerminal = nullptr;
}  // namespace

TerminalSink& ActiveTerminal() { return activeTerminal ? *activeTerminal : StandardOutputTerminal(); }

// The sink must outlive this scope, and nested scopes must end innermost first.
ScopedTerminal::ScopedTerminal(TerminalSink& sink) : previous_(activeTerminal) { activeTerminal = &sink; }
ScopedTerminal::~ScopedTerminal() { activeTerminal = previous_; }

}  // namespace kleinweb
