#pragma once

#include "models/task_recipe.h"
#include "platform/os_family.h"

#include <QList>
#include <QRandomGenerator>

// The built-in recipe catalogue for Windows, in the order the recipe screens show it. A program
// constant: built on first use, never changed, never stored.
//
// Every command is one line for cmd.exe: a tool called directly, or a PowerShell script passed
// as one double-quoted argument of "powershell -Command" (so the script itself uses only single
// quotes, and no '%', which cmd.exe would expand before PowerShell sees it). Project paths are
// placeholders under the home folder ($HOME\Projects\my-app and the like) that the user adapts;
// scripts that work inside such a folder stop when it does not exist instead of running where
// they happen to start.
const QList<TaskRecipe>& presetRecipesWindows();

// The built-in recipe catalogue for Linux, in the same categories and the same shape, in the order
// the recipe screens show it. A program constant like the Windows one.
//
// Every command is one line for /bin/sh (POSIX shell, so dash runs it) using the tools of a stock
// Debian or Ubuntu system; a recipe that needs root rights or a package such a system lacks says
// so in its description, and none calls sudo (a scheduled run cannot answer a password prompt).
// Checks write what they find to standard output, which the run's log keeps, and fail the run
// when they find something; a check whose tool is missing fails its run too (the output of a
// tool is kept in a variable before it goes through a pipe, whose status is only its last
// command's), never reports that all is well.
// Recipes that change or delete things work on placeholders under the home folder
// ($HOME/Projects/my-app and the like) and only on what is old enough (-mtime +30) or clearly
// disposable. A threshold is the command's first word (limit=N), where the user finds it.
const QList<TaskRecipe>& presetRecipesLinux();

// The catalogue for the platform family `family`: what the recipe offer, the recipe list and the
// recommended picks show. Every screen takes it from here, with the family the program was built
// for.
const QList<TaskRecipe>& presetRecipes(OsFamily family = kHostOsFamily);

// How many recipes the empty task list offers.
inline constexpr qsizetype kRecommendedRecipeCount = 3;

// The recipes to offer on an empty task list. From a catalogue longer than kRecommendedRecipeCount,
// that many different recipes drawn at random from `random` (a new draw each call, so each start
// offers others); from a shorter catalogue, all of it in catalogue order.
QList<TaskRecipe> pickRecommendedRecipes(const QList<TaskRecipe>& catalogue,
                                         QRandomGenerator& random = *QRandomGenerator::global());
