// The dialogs of TMyApp, until each has a file of its own.
#include "shell/KSSYS.h"

void TMyApp::AddAreaDialog() {}
void TMyApp::AddPlayerDialog() {}
void TMyApp::AddGameDialog() {}
void TMyApp::BBSnameDialog() {}
void TMyApp::PlayerStatsDialog(int) {}
void TMyApp::PlayerGameStatus() {}
