/*
 * Makes ProbeObjects with CORBEL_NEW or plain new, and deletes either kind here.
 */
#include "registryprobe.h"

#include "trackednew.h"

ProbeObject* probeTrackedNew(int value)
{
    ProbeObject* object = CORBEL_NEW(ProbeObject);
    object->value = value;
    return object;
}

ProbeObject* probePlainNew()
{
    return new ProbeObject;
}

void probeDelete(ProbeObject* object)
{
    delete object;
}
