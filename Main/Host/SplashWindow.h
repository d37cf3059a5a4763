// The splash window shown while the host starts and shuts down, with a progress bar the module
// loader advances. The program carries no "SPLASH" picture, so no window ever appears: every
// operation is safe to call and showSplash reports that nothing is shown.
#pragma once

#include <memory>

namespace DidaruzuDovodoro {

class Logger;

constexpr unsigned SPLASH_PROGRESS_BAR = 2;
constexpr unsigned SPLASH_FULL_SCREEN = 4;

// True when a splash window now exists.
bool showSplash(unsigned flags);
// Any thread; does not wait. Reported to the progress logger when one is set.
void setProgress(unsigned position, unsigned maximum);
// Safe when nothing is shown.
void hideSplash();

// Receives one DEBUG line per progress report in place of the bar; empty stops the reports.
void setSplashProgressLogger(std::shared_ptr<Logger> logger);

} // namespace DidaruzuDovodoro
