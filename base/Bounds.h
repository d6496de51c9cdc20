// The program's bounds, in milliseconds, in one place: the code and the
// tests read them here. None of them can be changed from outside the program.
#pragma once
#include <cstdint>

// One exchange with the phone's window. The wake bound is how long a phone
// may handle no message at all, before the record and again after its
// WM_NULL was answered; the reply bound how long a confirmation may take
// once the record was handled.
const uint32_t WakeBound = 25000;
const uint32_t ReplyBound = 5000;
// A window that went before it took the record: how long its title is
// looked for again, within the wake bound (a phone replacing its window).
const uint32_t ReplacedWindowWait = 5000;

// A call run ends within this from its start, whatever the phone does.
const uint32_t CallBound = 55000;

// The phone start: the ten fixed tries, the first at 5.5 s after the start,
// then one every 0.5 s; before and after them the started phone's window is
// looked for this often.
const int PhoneTries = 10;
const uint32_t FirstTryDelay = 5500;
const uint32_t NextTryDelay = 500;
const uint32_t WindowPollDelay = 50;
// How long a run waits for another run's or a restart's phone start on the
// same channel before it looks at the phones that run.
const uint32_t StartLockWait = 15000;
// How long after its start a phone may open its window: a process of the
// phone's program without one, older than this, is no phone loading.
const uint32_t PhoneLoadBound = 30000;

// Restart mode: the phone's process is looked at this often.
const uint32_t RestartPollInterval = 100;

// File commands: how long a run waits behind other runs for its turn on the
// file before it gives up, and how long it waits for another program that
// holds the file for a moment, trying the file again this often.
const uint32_t QueueBound = 60000;
const uint32_t HolderWait = 2000;
const uint32_t HeldFileRetry = 20;

// The last-resort error box closes itself after this.
const uint32_t ErrorBoxBound = 60000;

// The most the end of a run waits for the trace file: for its turn behind
// other runs on it, then for another program that holds it. A trace file
// that cannot be written costs a run no more than this (and the writing).
const uint32_t TraceQueueWait = 500;
const uint32_t TraceHolderWait = 250;
const uint32_t TraceFileBound = TraceQueueWait + TraceHolderWait;
// A file that has just rolled over is waited for once more; a call run's
// own work ends this long before CallBound, so that the run ends within it
// with the trace written (or not), and the trace changes nothing the run
// does, nor when.
const uint32_t TraceEndBound = TraceFileBound + TraceHolderWait;
const uint32_t CallWorkBound = CallBound - TraceEndBound;

// One registration at a time per scope: how long /register, /unregister
// and the package's scheme actions wait for another one that runs (each
// takes well under a second).
const uint32_t RegistrationLockWait = 30000;

// tamblo.exe /check: how long each phone window may take to answer.
const uint32_t CheckAnswerBound = 5000;

// At removal, how long the package waits for its phone to close.
const uint32_t PhoneCloseBound = 10000;
