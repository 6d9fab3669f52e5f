// Planning the chain of joins that the store's join list names.
#pragma once

#include <optional>

#include "problem/problem.h"
#include "store/join_plan.h"
#include "store/store.h"

// Plans the joins of the tables that the join list names, from left to
// right: finds each operand by name, chooses each join's columns and builds
// the result's schema. Fills `plan` (with fewer than two entries it joins
// nothing), or returns the problem when an entry names no table read or a
// result would be too wide.
std::optional<Problem> plan_joins(const Store& store, JoinPlan& plan);

// The first column pair whose names and types are equal, visiting the right
// operand's columns in order and, for each, the left operand's in order.
JoinColumns choose_join_columns(const Schema& left, const Schema& right);
