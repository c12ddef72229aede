// The program's error reporter as the table database tests see it: Msg records each
// formatted text instead of showing a message box.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& recordedMessages();
