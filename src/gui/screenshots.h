#pragma once
// Files the GUI makes of the screen: the name of a new video capture in the user's data folder and
// the start of a capture, which the desktop's capture key and the capture bar ask for.

#include <string>

// <user data>/<folder>/YYMMDD-HHMM-NN<extension> (NN 00 to 99, the first free one, else 99), lower
// case, with its folders created.
std::string VideoCapturePath(const std::string& folder, const std::string& extension);
// Nothing while a capture runs; otherwise the screen device is asked to capture into a new file of
// "videos" (a device that cannot capture leaves only the folder behind).
void StartVideoCapture();
