#include "app/form1.h"

// The station picker fills the generator from the online data; until it exists,
// a user types "Name:number" into the station box and the routes by hand.
void TForm1::RefreshOnlineData() {}
