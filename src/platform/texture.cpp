// The toolkit's textures: uploaded from pixels they keep, so that a new
// device after a lost one gets them again.
#include <d3d11.h>

#include "platform/toolkit.hpp"

namespace kronvel::toolkit {

// Shared by every Texture handle to it; Context holds only weak references, so the slot goes with
// its last handle. Copies are deleted because the slot owns a reference on view.
struct Texture::Slot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // premultiplied, kept for a new device
  ID3D11ShaderResourceView* view = nullptr;

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() { release(); }
  // Drops the view but keeps the pixels, so upload_textures can make it again; calling it twice
  // does nothing more.
  void release() {
    if (view != nullptr) view->Release();
    view = nullptr;
  }
};

void* Texture::id() const { return slot_ ? slot_->view : nullptr; }

void premultiply_rgba(std::span<std::uint8_t> rgba) {
  // A trailing run of fewer than four bytes is left as it is. (c·a + 127) / 255 rounds the
  // product: c = 200 with a = 128 gives 100.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t k = 0; k < 3; ++k)
      rgba[i + k] = a == 0 ? 0 : static_cast<std::uint8_t>((rgba[i + k] * a + 127) / 255);
  }
}

namespace {

ID3D11ShaderResourceView* make_texture_view(ID3D11Device* device, const Texture::Slot& slot) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(slot.width);
  desc.Height = static_cast<UINT>(slot.height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA data{};
  data.pSysMem = slot.pixels.data();
  // Rows are packed with no padding, four bytes to a pixel.
  data.SysMemPitch = static_cast<UINT>(slot.width) * 4;
  ID3D11Texture2D* texture = nullptr;
  if (FAILED(device->CreateTexture2D(&desc, &data, &texture))) return nullptr;
  D3D11_SHADER_RESOURCE_VIEW_DESC view_desc{};
  view_desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view_desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view_desc.Texture2D.MipLevels = 1;
  ID3D11ShaderResourceView* view = nullptr;
  HRESULT hr = device->CreateShaderResourceView(texture, &view_desc, &view);
  // The view keeps its own reference to the texture, so the local one can go.
  texture->Release();
  return SUCCEEDED(hr) ? view : nullptr;
}

}  // namespace

Texture Context::load_texture(const std::string&, int width, int height,
                              std::span<const std::uint8_t> rgba) {
  // Any of these returns an empty Texture, and nothing is recorded.
  if (device_ == nullptr || width <= 0 || height <= 0 ||
      rgba.size() != std::size_t(width) * height * 4)
    return {};
  auto slot = std::make_shared<Texture::Slot>();
  slot->width = width;
  slot->height = height;
  slot->pixels.assign(rgba.begin(), rgba.end());
  premultiply_rgba(slot->pixels);
  slot->view = make_texture_view(device_, *slot);
  if (slot->view == nullptr) return {};
  // Slots whose handles are all gone are pruned before the new one is added.
  std::erase_if(textures_, [](const auto& t) { return t.expired(); });
  textures_.push_back(slot);
  return Texture(std::move(slot));
}

void Context::upload_textures() {
  std::erase_if(textures_, [](const auto& t) { return t.expired(); });
  for (const auto& t : textures_)
    if (auto slot = t.lock(); slot && slot->view == nullptr) slot->view = make_texture_view(device_, *slot);
}

void Context::release_textures() {
  for (const auto& t : textures_)
    if (auto slot = t.lock()) slot->release();
}

}  // namespace kronvel::toolkit
