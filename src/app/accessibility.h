#pragma once

class QWidget;

// A control's hint (its status tip) is also what a screen reader gives as its description.
void describeByHints(QWidget *root);

// Tab walks a page's controls in reading order: rows from top to bottom, each
// row from left to right, as the page lays them out.
void orderTabsByLayout(QWidget *page);
