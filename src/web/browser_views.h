#pragma once

// The start-up benchmark builds the window once without its browser views, to
// see what they cost. Everything else always has them.
void setCreateBrowserViews(bool create);
