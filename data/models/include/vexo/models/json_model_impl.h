#pragma once
// Definition of HXAJsonModel<M>::toJson. A model class declared outside this library includes
// this in one .cpp file and instantiates its base there: `template class HXAJsonModel<X>;`.
#include "plat/json.h"
#include "vexo/models/models.h"

template <class M>
plat::Json HXAJsonModel<M>::toJson() const {
  return vexo::models::jsonForm(*this, M::mapping());
}
