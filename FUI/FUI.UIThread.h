#pragma once
// Hand-over from pool workers to the UI thread, the only thread that touches
// widgets. Each call names a context object on the UI thread: a call still
// pending when the context is destroyed is dropped.

#include "Common.TaskPool.h"

#include <functional>
#include <initializer_list>
#include <span>

class QObject;

bool IsUIThread() noexcept;

// Posts fn to the UI thread and returns at once (also on the UI thread, where
// fn runs after the current event). fn runs inside the exception guard.
void Queue(QObject* context, std::function<void()> fn);

// Runs fn on the UI thread and returns when it has run; an exception of fn is
// raised again here, in the caller's thread. On the UI thread fn simply runs:
// a blocking hand-over from the UI thread to itself would never return.
// A call dropped because context went away returns without running fn.
void Synchronize(QObject* context, const std::function<void()>& fn);

// On the UI thread: waits until every task has finished while the windows keep
// painting and the workers' hand-overs still arrive; a task no pool worker has
// taken yet runs on a thread of its own, so the wait never depends on a free
// worker. Keyboard and mouse input to the windows open at the start is dropped
// meanwhile; a window opened during the wait takes its input. Then raises the
// first task's exception, as WaitForAll does.
void WaitProcessingEvents(std::span<const TTask> tasks);
void WaitProcessingEvents(std::initializer_list<TTask> tasks);
