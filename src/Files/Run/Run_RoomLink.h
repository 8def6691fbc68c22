// Fills the game loop's room seam with the room module, and the room
// module's seams with the loop's dispatch, stamps and object lists.
#pragma once

void Run_LinkRoomModule();
