#pragma once

// Entry points of a library that uses the registry's replacement delete.
struct ProbeObject
{
    int value = 0;
    char payload[40] = {};
};

ProbeObject* probeTrackedNew(int value);
ProbeObject* probePlainNew();
void probeDelete(ProbeObject* object);
