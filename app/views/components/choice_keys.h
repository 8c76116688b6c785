#pragma once

class QButtonGroup;

// Keyboard behaviour of a set of exclusive choices (the segments of a segmented control, the
// sidebar's entries), as for radio buttons: the set is one Tab stop, the checked button; the
// arrow keys move the choice and the focus together (wrapping at the ends), Home and End jump to
// the first and last; Enter activates like Space.
//
// Call it once the group holds all its buttons, in reading order.
void installChoiceKeys(QButtonGroup& group);
