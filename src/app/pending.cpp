#include "app/form1.h"

// Filled in by the database and account layers.
void TForm1::LoadCredentials() {}
void TForm1::RefreshOnlineData() {}
void TForm1::TPINGTimer() {}
void TForm1::FormClose() {}
