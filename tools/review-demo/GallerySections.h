#pragma once
// The review gallery's sections, one file each: every section builds its controls in each state on
// the review background and returns the section's widget, owned by `parent`.

class QWidget;

QWidget* themeControlsSection(QWidget* parent);
QWidget* actionControlsSection(QWidget* parent);
QWidget* tagFieldSection(QWidget* parent);
