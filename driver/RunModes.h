// What one run does after the URL has been classified, by its mode.
#pragma once
#include "UrlCommands.h"

// Call, hang up, mute: tell the running phone; a call that finds none
// starts the phone and asks it.
void DeliverRequest(const TUrlCommand& urlCommand);
// File: append or overwrite one line from parameter 2.
void WriteFileLine(const TUrlCommand& urlCommand);
// Wait for the phone's process to end, then start it again.
void RunRestart();
// "/check [LINK]": says at the prompt which phone a click on the link would
// reach and why, and sends nothing; 0 when it would reach one, else the
// first reason on its way that keeps it from a phone.
int RunCheck(const std::string& version);
