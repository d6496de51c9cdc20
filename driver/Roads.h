// The roads of one run, after the URL has been classified.
#pragma once
#include "UrlCommands.h"

// Call, hang up, mute: tell the running phone; a call that finds none
// starts the phone and asks it.
void DeliverRequest(const TUrlRoad& road);
// File: append or overwrite one line from parameter 2.
void WriteFileLine(const TUrlRoad& road);
// Wait for the phone's process to end, then start it again.
void RunRestart();
// "/check [LINK]": says at the prompt which phone a click on the link would
// reach and why, and sends nothing; 0 when it would reach one, else the
// first reason on its road that keeps it from a phone.
int RunCheck(const std::string& version);
