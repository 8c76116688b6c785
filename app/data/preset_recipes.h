#pragma once

#include "models/task_recipe.h"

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

// How many recipes the empty task list offers.
inline constexpr qsizetype kRecommendedRecipeCount = 3;

// The recipes to offer on an empty task list. From a catalogue longer than kRecommendedRecipeCount,
// that many different recipes drawn at random from `random` (a new draw each call, so each start
// offers others); from a shorter catalogue, all of it in catalogue order.
QList<TaskRecipe> pickRecommendedRecipes(const QList<TaskRecipe>& catalogue,
                                         QRandomGenerator& random = *QRandomGenerator::global());
