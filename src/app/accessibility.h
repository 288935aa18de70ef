#pragma once

class QWidget;

// A control's hint (its status tip) is also what a screen reader gives as its description.
void describeByHints(QWidget *root);

// The text field inside each editable combo box is named as its list: the list's
// accessible name, or else the caption of the label that has it as buddy. A screen
// reader landing in the field would otherwise announce an unnamed text field.
void nameComboFields(QWidget *root);

// Tab walks a page's controls in reading order: rows from top to bottom, each
// row from left to right, as the page lays them out.
void orderTabsByLayout(QWidget *page);
